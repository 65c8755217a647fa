#pragma once
// The composer as a sheet over any host widget's window, driven by a value of the caller's: a flag
// with a fixed intent, or an optional intent that also chooses what the composer starts with. When
// the value turns on (or is on as the host comes on screen), a snapshot of the key window is taken
// first when the hub's snapshot settings call for one, and only then the sheet opens; dismissing the
// sheet sets the caller's value back. A third form starts the screenshot offer when its host shows.
#include "feedback/FeedbackIntent.h"
#include "feedback/FeedbackSheet.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace murmelo {

// A caller's value the presenters are bound to: reading it, and setting it, which tells every
// presenter bound to it.
template <class T>
class FeedbackBinding {
public:
    explicit FeedbackBinding(T initial = T{}) : state_(std::make_shared<State>()) { state_->value = std::move(initial); }
    const T& get() const { return state_->value; }
    void set(T value) {
        state_->value = std::move(value);
        for (const auto& [token, observer] : std::map<int, std::function<void()>>(state_->observers))
            if (observer) observer();
    }
    int observe(std::function<void()> changed) {
        state_->observers[state_->next] = std::move(changed);
        return state_->next++;
    }
    void unobserve(int token) { state_->observers.erase(token); }

private:
    struct State {
        T value{};
        std::map<int, std::function<void()>> observers;
        int next = 1;
    };
    std::shared_ptr<State> state_;
};

// The two-stage chain both forms share: the caller's value first, the snapshot, then the sheet.
class FeedbackSheetPresenterBase : public QObject {
public:
    ~FeedbackSheetPresenterBase() override;
    const std::optional<std::string>& snapshot() const { return snapshot_; }
    FeedbackSheet& sheet() { return sheet_; }
    // The caller's value as an intent: none while it asks for no sheet.
    virtual std::optional<FeedbackIntent> wanted() const = 0;
    // The task again, for the value as it is now (after each change of it).
    void rerun() { runTask(wanted()); }

protected:
    explicit FeedbackSheetPresenterBase(QWidget* host);
    // Runs the task for the caller's value as it is now: none closes, an intent takes the snapshot
    // (when the settings call for one) and then opens.
    void runTask(std::optional<FeedbackIntent> wanted);
    virtual void resetCallersValue() = 0;
    virtual void setShown(std::optional<FeedbackIntent> intent) = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* host_;
    std::optional<std::string> snapshot_;
    FeedbackSheet sheet_;
    std::optional<FeedbackIntent> open_;  // the intent of the sheet that is up
    int generation_ = 0;
    std::shared_ptr<FeedbackSheetPresenterBase*> alive_;
};

// The flag form: `isPresented` true opens the composer with `intent`.
class FeedbackSheetPresenter : public FeedbackSheetPresenterBase {
public:
    FeedbackSheetPresenter(QWidget* host, FeedbackBinding<bool> isPresented, FeedbackIntent intent);
    ~FeedbackSheetPresenter() override;
    bool shown() const { return shown_; }

    std::optional<FeedbackIntent> wanted() const override;

private:
    void resetCallersValue() override { isPresented_.set(false); }
    void setShown(std::optional<FeedbackIntent> intent) override { shown_ = intent.has_value(); }
    FeedbackBinding<bool> isPresented_;
    FeedbackIntent intent_;
    bool shown_ = false;
    int token_ = 0;
};

// The item form: an intent in `item` opens the composer with it.
class FeedbackSheetItemPresenter : public FeedbackSheetPresenterBase {
public:
    FeedbackSheetItemPresenter(QWidget* host, FeedbackBinding<std::optional<FeedbackIntent>> item);
    ~FeedbackSheetItemPresenter() override;
    const std::optional<FeedbackIntent>& shown() const { return shown_; }

    std::optional<FeedbackIntent> wanted() const override { return item_.get(); }

private:
    void resetCallersValue() override { item_.set(std::nullopt); }
    void setShown(std::optional<FeedbackIntent> intent) override { shown_ = intent; }
    FeedbackBinding<std::optional<FeedbackIntent>> item_;
    std::optional<FeedbackIntent> shown_;
    int token_ = 0;
};

// The presenters applied to a host widget; each lives as long as the host (a child object of it).
FeedbackSheetPresenter* feedbackSheet(QWidget* host, FeedbackBinding<bool> isPresented, FeedbackIntent intent);
FeedbackSheetItemPresenter* feedbackSheet(QWidget* host, FeedbackBinding<std::optional<FeedbackIntent>> item);
// Starts the screenshot offer (`FeedbackReporter::activate()`) each time the host comes on screen.
QObject* feedbackBanner(QWidget* host);

}  // namespace murmelo
