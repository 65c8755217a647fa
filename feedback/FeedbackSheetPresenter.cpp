/*
 * Drives the sheet from a caller's binding. Each change of the binding posts a rerun to the main
 * loop, and each Show of the host also runs the task. runTask either closes the sheet or, after an
 * optional snapshot, opens it for the wanted intent. generation_ lets only the latest run's
 * snapshot open a sheet. Dismissing the sheet clears open_ and writes the caller's value back, and
 * that write queues another run that closes the sheet. BannerStarter starts the screenshot offer
 * on each Show of its host.
 */
#include "feedback/FeedbackSheetPresenter.h"

#include "feedback/Feedback.h"
#include "feedback/FeedbackReporter.h"
#include "platform/RunLoop.h"

#include <QEvent>
#include <QWidget>

namespace murmelo {

// As a child of host, the presenter is deleted together with it, and the filter on host catches
// its Show events.
FeedbackSheetPresenterBase::FeedbackSheetPresenterBase(QWidget* host)
    : QObject(host), host_(host), alive_(std::make_shared<FeedbackSheetPresenterBase*>(this)) {
    host_->installEventFilter(this);
}

FeedbackSheetPresenterBase::~FeedbackSheetPresenterBase() { *alive_ = nullptr; }

bool FeedbackSheetPresenterBase::eventFilter(QObject* watched, QEvent* event) {
    // Coming on screen runs the task for the value as it stands.
    if (watched == host_ && event->type() == QEvent::Show) runTask(wanted());
    return QObject::eventFilter(watched, event);
}

void FeedbackSheetPresenterBase::runTask(std::optional<FeedbackIntent> wanted) {
    // If the value turns on (run 1, snapshot pending) and then off (run 2), run 1's snapshot
    // callback sees generation 2 and opens nothing.
    const int run = ++generation_;  // a newer run of the task supersedes one still waiting
    // Turning the value off closes at once, with no snapshot.
    if (!wanted) {
        setShown(std::nullopt);
        open_.reset();
        sheet_.close();
        return;
    }
    auto openSheet = [this, wanted] {
        setShown(wanted);
        // When the same intent is already up, for example on a Show event while the sheet is open,
        // nothing is reopened.
        if (open_ == wanted && sheet_.isOpen()) return;
        sheet_.close();  // a sheet for another intent makes way
        open_ = wanted;
        sheet_.present(host_, *wanted, snapshot_, [weak = std::weak_ptr<FeedbackSheetPresenterBase*>(alive_)] {
            auto self = weak.lock();
            if (!self || !*self) return;
            (*self)->open_.reset();
            (*self)->resetCallersValue();
        });
    };
    // Without snapshots the sheet opens synchronously, inside runTask.
    if (!Feedback::capturesSnapshot()) {
        openSheet();
        return;
    }
    // The snapshot while the sheet is still closed: it shows the window as it was before the composer.
    Feedback::captureSnapshot([weak = std::weak_ptr<FeedbackSheetPresenterBase*>(alive_), run,
                               openSheet](std::optional<std::string> taken) {
        auto self = weak.lock();
        // openSheet captures this raw, so it runs only after this check finds the presenter still
        // alive and the run still current.
        if (!self || !*self || (*self)->generation_ != run) return;
        (*self)->snapshot_ = std::move(taken);
        openSheet();
    });
}

FeedbackSheetPresenter::FeedbackSheetPresenter(QWidget* host, FeedbackBinding<bool> isPresented, FeedbackIntent intent)
    : FeedbackSheetPresenterBase(host), isPresented_(std::move(isPresented)), intent_(intent) {
    // The rerun is deferred to the main loop and reads the value current at that time. Several
    // quick sets each queue a rerun, and all of them see the latest value.
    token_ = isPresented_.observe([weak = std::weak_ptr<FeedbackSheetPresenterBase*>(alive_)] {
        platform::RunLoop::main().post([weak] {
            auto self = weak.lock();
            if (self && *self) (*self)->rerun();
        });
    });
}

// The binding's state is shared with the caller and may outlive the presenter, so the observer is
// removed here.
FeedbackSheetPresenter::~FeedbackSheetPresenter() { isPresented_.unobserve(token_); }

std::optional<FeedbackIntent> FeedbackSheetPresenter::wanted() const {
    // A false flag means no intent, which makes runTask close the sheet.
    return isPresented_.get() ? std::optional<FeedbackIntent>(intent_) : std::nullopt;
}

FeedbackSheetItemPresenter::FeedbackSheetItemPresenter(QWidget* host, FeedbackBinding<std::optional<FeedbackIntent>> item)
    : FeedbackSheetPresenterBase(host), item_(std::move(item)) {
    token_ = item_.observe([weak = std::weak_ptr<FeedbackSheetPresenterBase*>(alive_)] {
        platform::RunLoop::main().post([weak] {
            auto self = weak.lock();
            if (self && *self) (*self)->rerun();
        });
    });
}

FeedbackSheetItemPresenter::~FeedbackSheetItemPresenter() { item_.unobserve(token_); }

FeedbackSheetPresenter* feedbackSheet(QWidget* host, FeedbackBinding<bool> isPresented, FeedbackIntent intent) {
    // Returned as a raw pointer, but owned by host through its QObject parent.
    return new FeedbackSheetPresenter(host, std::move(isPresented), intent);
}

FeedbackSheetItemPresenter* feedbackSheet(QWidget* host, FeedbackBinding<std::optional<FeedbackIntent>> item) {
    return new FeedbackSheetItemPresenter(host, std::move(item));
}

namespace {
class BannerStarter : public QObject {
public:
    explicit BannerStarter(QWidget* host) : QObject(host), host_(host) { host->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Activates on every Show of the host, not only the first.
        if (watched == host_ && event->type() == QEvent::Show) FeedbackReporter::activate();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* host_;
};
}  // namespace

QObject* feedbackBanner(QWidget* host) { return new BannerStarter(host); }

}  // namespace murmelo
