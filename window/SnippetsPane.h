#pragma once
// The Snippets pane: say a short phrase and the formatter types a longer text in its place. Lists
// the configuration's snippets newest first, adds one from two fields and removes one per row; every
// change goes through the store's configuration and its save. Main thread only.
#include "format/FormatterConfig.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>

namespace murmelo {

class MurmeloStore;

class SnippetsPane : public QWidget {
public:
    explicit SnippetsPane(std::shared_ptr<MurmeloStore> store, bool dark = false, QWidget* parent = nullptr);
    ~SnippetsPane() override;

    // Both texts, trimmed of spaces and tabs (not line breaks), are non-empty.
    static bool canAdd(const std::string& trigger, const std::string& expansion);
    // Replaces every substitution whose phrase equals the trimmed trigger ignoring case (corrections
    // too) by the new snippet, first in the list, and saves. False, changing nothing, when it cannot add.
    static bool add(MurmeloStore& store, const std::string& trigger, const std::string& expansion);
    // Removes the first substitution with exactly this phrase and text, remembering it as declined,
    // and saves; false, changing nothing, when the configuration no longer holds it.
    static bool remove(MurmeloStore& store, const Substitution& snippet);

    // The pane's own add: from its two fields, which it empties after.
    void add();
    QLineEdit* triggerField() const { return trigger_; }
    QPlainTextEdit* expansionField() const { return expansion_; }
    QPushButton* addButton() const { return addButton_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void redraw();
    void updateAddButton();

    std::shared_ptr<MurmeloStore> store_;
    bool dark_;
    uint64_t observer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QLineEdit* trigger_ = nullptr;
    QPlainTextEdit* expansion_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    int fixedParts_ = 0;
};

}  // namespace murmelo
