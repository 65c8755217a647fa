#pragma once
// The Dictionary pane: the words Murmelo expects and the corrections it applies, together or apart,
// searchable, with an add row, removal per row, a word-list import and the account sync line. It
// holds only view state; every entry comes from the store's configuration and every change goes
// through its save. Main thread only.
#include "window/DictionaryModel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace murmelo {

class MurmeloStore;

class DictionaryPane : public QWidget {
public:
    // The account sign-in over the key window; `done` runs when it ends, whatever its outcome.
    static std::function<void(std::function<void()> done)> signIn;
    // One account dictionary sync round.
    static std::function<void()> syncRun;
    // The settings pane's learning group, shown while the store's `dictionaryLearning` is on; the
    // settings pane sets it once it has that group. Unset, the slot stays empty and the flag still flips.
    static std::function<QWidget*(std::shared_ptr<MurmeloStore> store, bool dark)> learningSection;

    explicit DictionaryPane(std::shared_ptr<MurmeloStore> store, bool dark = false, QWidget* parent = nullptr);
    ~DictionaryPane() override;

    // Asks for a word-list file with the open panel and imports it.
    void importFile();
    // "Sign in…": the sign-in, then one sync round on the main loop whatever came of it.
    void signInThenSync();
    void add();
    void setFilter(DictionaryModel::Filter filter);
    void setAdding(bool adding);
    void setQuery(const std::string& query);

    DictionaryModel::Filter filter() const { return filter_; }
    const std::string& importNote() const { return importNote_; }
    bool adding() const { return adding_; }
    QLineEdit* firstField() const { return first_; }
    QLineEdit* secondField() const { return second_; }
    QCheckBox* correctionSwitch() const { return isCorrection_; }
    std::vector<DictionaryModel::Row> rows() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void redraw();
    QWidget* header();
    QWidget* syncLine();
    QWidget* addRow();
    QWidget* tabs();

    std::shared_ptr<MurmeloStore> store_;
    bool dark_;
    uint64_t observer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QVBoxLayout* column_ = nullptr;

    bool adding_ = false;
    DictionaryModel::Filter filter_ = DictionaryModel::Filter::all;
    std::string query_;
    std::string importNote_;
    QCheckBox* isCorrection_ = nullptr;
    QLineEdit* first_ = nullptr;
    QLineEdit* second_ = nullptr;
    QLineEdit* search_ = nullptr;
    bool correction_ = false;
    std::string firstText_, secondText_;
};

}  // namespace murmelo
