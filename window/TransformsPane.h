#pragma once
// The Transforms pane: a card per transform, the banner of apps it works in, "Create New" and
// "Reset to defaults", the shared-key and Tavelin warnings, and the editor card (the explanation and
// example on the left, the controls on the right) for the transform shown. There is no Save step:
// each change is written into the store's list and saved at once. What it shows and does lives in
// `TransformsPaneState`; this view only draws and forwards. Main thread only.
#include "QMMenuKit/MenuPicker.h"
#include "transforms/TransformsPaneState.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace murmelo {

class MurmeloStore;

class TransformsPane : public QWidget {
public:
    // The settings pane's transforms section, placed last; the settings pane sets it once it has one.
    // Unset, a one-line placeholder stands there.
    static std::function<QWidget*(std::shared_ptr<MurmeloStore> store, bool dark)> settingsSection;

    explicit TransformsPane(std::shared_ptr<MurmeloStore> store, bool dark = false, QWidget* parent = nullptr);
    ~TransformsPane() override;

    // The pane drawn whole at `width` points and 2 pixels a point, on its own ground. With `fixtures`
    // it shows the signed-out look (no AI plans, no own key); the flag is put back afterwards.
    static QImage render(std::shared_ptr<MurmeloStore> store, bool dark, bool fixtures, double width = 820);

    TransformsPaneState& state() { return state_; }
    // What the buttons and cards do (each redraws).
    void pick(const std::string& id);
    void createNew();
    void resetToDefaults();

    // The scrolled column (what a render draws).
    QWidget* content() const { return content_; }
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* textBox() const { return box_; }
    QPushButton* deleteButton() const { return delete_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void redraw();
    void rebuildCards();
    void rebuildExplanation(const Transform& t);
    void rebuildControls(const Transform& t);
    void refreshControls(const Transform& t);
    QWidget* header();
    QWidget* banner();
    QWidget* keyCaps(const std::vector<std::string>& caps, QWidget* parent);
    QWidget* listCard(const Transform& t);
    QWidget* createCard();
    QWidget* diff(const std::string& before, const std::string& after);
    QWidget* field(const std::string& title, QWidget* content, const char* titleName);
    QWidget* editorBox(const Transform& t, double height, const std::string& placeholder);

    std::shared_ptr<MurmeloStore> store_;
    bool dark_;
    TransformsPaneState state_;
    uint64_t observer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* myTransforms_ = nullptr;
    QWidget* editorCard_ = nullptr;
    QVBoxLayout* explanation_ = nullptr;
    QVBoxLayout* controls_ = nullptr;
    // Which transform the controls were made for: id, kind, built-in. Typing keeps them; another
    // transform makes them again.
    std::optional<std::tuple<std::string, int, bool>> controlsFor_;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* box_ = nullptr;
    QPushButton* delete_ = nullptr;
    QLabel* groupTitle_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QWidget* signIn_ = nullptr;
    QMMenuPickerBase* picker_ = nullptr;
    std::vector<std::pair<std::string, QCheckBox*>> ruleSwitches_;
};

}  // namespace murmelo
