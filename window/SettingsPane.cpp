// The settings pane itself: the mirrors read once, the column built per section, the scroll to a
// named group and the notices it follows while shown. Each group's texts, handlers and drawing sit in
// the Settings<Group>.cpp beside this file.
#include "window/SettingsPane.h"
#include "window/SettingsCardKit.h"

#include "core/Prefs.h"
#include "core/Startup.h"
#include "delivery/TypeAssistPrefs.h"
#include "dictionary/ZidorImport.h"
#include "display/PillInk.h"
#include "input/ZidorKey.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Pointer.h"
#include "platform/RunLoop.h"
#include "polish/Polish.h"
#include "polishsettings/CardText.h"
#include "polishsettings/PolishAppsCard.h"
#include "polishsettings/PolishCard.h"
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/DirUvoreVovi.h"
#include "speech/NameCheck.h"
#include "speech/RazodiZedurid.h"
#include "typing/MurmeloOrb.h"
#include "window/Clickable.h"
#include "window/CompactHUDPreview.h"
#include "window/MurmeloStore.h"
#include "window/MurmeloWindow.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace murmelo {

using namespace settingskit;

// Starts as an empty std::function; the launch or a test must assign it before any card calls it,
// since calling an empty one throws std::bad_function_call.
std::function<void(const std::string&, const std::string&)> SettingsPane::notice;

std::function<bool(const std::string&, const std::string&, const std::string&, const std::string&)>
    SettingsPane::confirm;

// Takes one snapshot of every owner when the pane is made; later changes reach the mirrors only
// through the observers below or through this pane's own handlers.
SettingsPane::Mirrors SettingsPane::Mirrors::read() {
    Mirrors m;
    m.holdKey = Prefs::holdKey();
    m.triggerMode = Prefs::triggerMode();
    m.ownsOptionShiftW = ZidorKey::murmeloOwns();
    // A missing key reads as nullopt, which never equals an engaged optional, so "no schedule
    // stored" reads as false.
    m.optionShiftWMornings = defaults().string(ZidorKey::scheduleKey) == std::optional<std::string>(mornings);
    m.latch = Prefs::doubleTapLatch();
    m.escapeCancels = Prefs::escapeCancels();
    m.micChoice = Prefs::micChoiceUID().value_or("");
    m.followZidorMic = Prefs::followZidorMic();
    m.recordThroughCorvinet = Prefs::recordThroughCorvinet();
    // An absent key counts as on.
    m.onlyMyVoice = defaults().boolean(onlyMyVoiceKey).value_or(true);
    // Only State::on counts as open at login; every other startup state reads as off.
    m.openAtLogin = Startup::appState().first == Startup::State::on;
    m.openAtLoginNote = Startup::afterARestart(Startup::report());
    m.served = SettingsPane::accountServed();
    m.hudStyle = Prefs::hudStyle();
    m.hudWave = Prefs::hudWave();
    m.hudSize = Prefs::hudSize();
    m.pillColor = Prefs::pillColor();
    const auto ink = PillInk::color(Prefs::pillColorHex());
    // A hex that PillInk cannot parse leaves the custom swatch black.
    m.pillCustom = ink ? QColor::fromRgbF(float(ink->r), float(ink->g), float(ink->b)) : QColor(Qt::black);
    m.hudPosition = Prefs::hudPosition();
    m.hudShowsText = Prefs::hudShowsText();
    m.hudShowsMeter = Prefs::hudShowsMeter();
    m.transcriber = Prefs::transcriber();
    m.accuracyPass = Prefs::accuracyPass();
    m.refinerState = SettingsPane::accuracy().state();
    m.nameCheckOn = NameCheck::config().enabled;
    m.instantShort = Prefs::instantShort();
    m.instantText = Prefs::instantText();
    m.typeAsYouSpeak = Prefs::typeAsYouSpeak();
    m.speechEngine = Prefs::speechEngine();
    m.keepHistory = Prefs::keepHistory();
    m.historyHours = Prefs::historyHours();
    m.recordingDays = Prefs::keepRecordingsDays();
    m.cloudSpeechHasKey = CloudSpeech::hasKey();
    // The pause is judged against the clock at read time; a later pauseChanged notice refreshes
    // it.
    m.cloudPause = CloudSpeech::currentPause(platform::Clock::now());
    m.creditsLine = CloudCredits::load(CloudCredits::url()).line();
    m.keepDictations = RazodiZedurid::keepDictations();
    const Polish::Config stored = Polish::partialConfig();
    m.cloudProvider = stored.provider;
    m.cloudModel = stored.model;
    m.cloudCleanup = Prefs::cloudCleanup();
    m.localCleanup = Prefs::localCleanup();
    m.injection = Prefs::injection();
    m.syncZidor = Prefs::syncZidorDictionary();
    m.autoAddToDictionary = Prefs::autoAddToDictionary();
    m.typeAuto = TypeAssistPrefs::autoOn();
    m.typeSuggest = TypeAssistPrefs::suggest();
    m.typeStyle = TypeAssistPrefs::style();
    m.typeApps = TypeAssistPrefs::apps();
    m.orbShown = OrbPrefs::shown();
    m.seatsLine = DirUvoreVovi::shared().line();
    return m;
}

// The titles in the order rebuild adds the groups for each section; a value outside the enum gets
// an empty list.
std::vector<std::string> SettingsPane::groupTitles(Section section) {
    switch (section) {
        case Section::settings: return {"Updates", "General", "Listening", "Accuracy", "Your data"};
        case Section::style: return {"Polish", "App by app", "Punctuation engine", "Text", "Per-app rules"};
        case Section::transforms: return {"As you type"};
        case Section::dictionary: return {"Learning"};
    }
    return {};
}

// Mirrors::read takes this once, and observe() refreshes m_.served when DirUvoreVovi::changed is
// posted.
bool SettingsPane::accountServed() {
    // The link is not asked at all while signed out: a stale "connected" must not count.
    return RazodiZedurid::signedIn() && DirUvoreVovi::shared().isConnected();
}

namespace {

// One link of the link line: underlined accent text; the pointing hand while the pointer is over it.
class PointerLink : public ClickLabel {
public:
    // The object name carries the text, e.g. "link:Style", so each link of the row can be found by
    // name.
    PointerLink(const std::string& text, bool dark, std::function<void()> action) : ClickLabel(std::move(action)) {
        setText(QString::fromStdString(text));
        QFont f = CardText::font(11.5, QFont::DemiBold);
        f.setUnderline(true);
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, CardText::ink(Brand::accent(dark)));
        setPalette(pal);
        setObjectName(QString::fromStdString("link:" + text));
    }
    // If the link is destroyed while the pointer is over it (a rebuild deletes the old row), the
    // cursor it pushed is still popped, which keeps push and pop paired.
    ~PointerLink() override {
        if (pushed_) platform::Cursor::pop();
    }

protected:
    // pushed_ makes a second enter without a leave push nothing, so each push has exactly one pop.
    void enterEvent(QEnterEvent* e) override {
        if (!pushed_) platform::Cursor::push(platform::Cursor::Shape::pointingHand);
        pushed_ = true;
        ClickLabel::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        if (pushed_) platform::Cursor::pop();
        pushed_ = false;
        ClickLabel::leaveEvent(e);
    }

private:
    // True from the push on enter until the pop on leave or destruction.
    bool pushed_ = false;
};

}  // namespace

// The mirrors are read in the initializer list, before rebuild() draws anything from them. Only
// the settings section gets a scroll area and the shortcut; the others put the column straight
// into the host pane.
SettingsPane::SettingsPane(MurmeloStore& store, Section section, bool dark, QWidget* parent)
    : QWidget(parent), store_(store), section_(section), dark_(dark), m_(Mirrors::read()) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget;
    column_ = new QVBoxLayout(content_);
    column_->setSpacing(14);
    if (section_ == Section::settings) {
        column_->setContentsMargins(26, 24, 26, 24);
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        // The column grows up to columnMax; the zero-stretch spacer takes any width beyond that,
        // so the column stays at the left.
        content_->setMaximumWidth(int(columnMax));
        row->addWidget(content_, 1);
        row->addStretch(0);
        holder->setAutoFillBackground(false);
        scroll_ = new QScrollArea(this);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        // Both bars are hidden; the view still moves by wheel or trackpad and through scrollTo.
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setWidget(holder);
        scroll_->viewport()->setAutoFillBackground(false);
        scroll_->setAutoFillBackground(false);
        scroll_->setStyleSheet("QScrollArea { background: transparent; }");
        holder->setStyleSheet("background: transparent;");
        outer->addWidget(scroll_);
        // Shift-Command-U while this pane's window is key.
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), this);
        // Qt::CTRL is Command on macOS; the window context limits the shortcut to while this
        // pane's window is active.
        key->setContext(Qt::WindowShortcut);
        QObject::connect(key, &QShortcut::activated, this, [this] { pressUpdate(); });
    } else {
        column_->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(content_);
    }
    if (section_ == Section::style) {
        // The per-app rules are read from the store each time they are drawn: a rule added, changed or
        // removed anywhere (a reload, a sync, another card) shows at once.
        std::weak_ptr<bool> alive = alive_;
        // The token is kept so the destructor can end the subscription; the weak copy of alive_
        // keeps a late callback from touching a destroyed pane.
        storeToken_ = store_.observe([this, alive] {
            if (!alive.expired()) redrawLater();
        });
    }
    rebuild();
}

// Coalesces: any number of store changes before the next turn of the main loop give one rebuild.
// The flag is cleared before rebuild(), so a change made during the rebuild posts another.
void SettingsPane::redrawLater() {
    if (rebuildPosted_) return;
    rebuildPosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().post([this, alive] {
        if (alive.expired()) return;
        rebuildPosted_ = false;
        rebuild();
    });
}

// alive_ is the only owner of the flag, so resetting it expires every weak copy; posted blocks,
// the scroll timer and observers that still fire return at once. The subscriptions are then ended
// and the live pill is taken down.
SettingsPane::~SettingsPane() {
    *alive_ = false;
    alive_.reset();
    unobserve();
    if (storeToken_) store_.unobserve(storeToken_);
    if (scrollTimer_) platform::RunLoop::main().cancel(scrollTimer_);
    if (preview_) preview_->takeDown();
}

// Width is the column cap; 600 is only the preferred height.
QSize SettingsPane::sizeHint() const { return {int(columnMax), 600}; }

void SettingsPane::paintEvent(QPaintEvent*) {
    // The embedded sections paint nothing and show the host pane's ground.
    if (section_ == Section::settings) QPainter(this).fillRect(rect(), CardText::ink(Brand::ground(dark_)));
}

// The dictionary and transforms sections add their single observer only while observers_ is empty;
// hideEvent clears the list, so each show adds it once again. Only the settings section goes on to
// observe() and rebuild.
void SettingsPane::showEvent(QShowEvent*) {
    if (section_ == Section::dictionary && observers_.empty()) {
        // A new import check while the learning group is open redraws its status line.
        std::weak_ptr<bool> alive = alive_;
        observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            ZidorImport::checked, [this, alive](const platform::Notification&) {
                if (alive.expired()) return;
                // Only the tick changes; the rebuild recomputes the status line from
                // zidorStatusLine.
                ++m_.zidorTick;
                rebuild();
            }));
    }
    if (section_ == Section::transforms && observers_.empty()) {
        // Signing in or out while the card is open changes the AI-plans line at once.
        std::weak_ptr<bool> alive = alive_;
        observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            DirUvoreVovi::changed, [this, alive](const platform::Notification&) {
                if (alive.expired()) return;
                m_.seatsLine = DirUvoreVovi::shared().line();
                rebuild();
            }));
    }
    // For the embedded sections, showing adds no further observers and does not rebuild.
    if (section_ != Section::settings) return;
    ++m_.updateTick;  // the updates card came on screen
    accuracyAppeared();
    observe();
    rebuild();
}

void SettingsPane::hideEvent(QHideEvent*) {
    unobserve();
    if (preview_) preview_->takeDown();
}

// Does nothing if observers are already held, so repeated shows never double-subscribe. The
// account handler updates m_.served without rebuilding; the new value is drawn at the next
// rebuild.
void SettingsPane::observe() {
    if (!observers_.empty()) return;
    auto& nc = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<bool> alive = alive_;
    observers_.push_back(nc.addObserver(DirUvoreVovi::changed, [this, alive](const platform::Notification&) {
        if (alive.expired()) return;
        m_.served = accountServed();
    }));
    observers_.push_back(
        nc.addObserver(MurmeloWindow::settingsSectionRequested, [this, alive](const platform::Notification& n) {
            if (alive.expired()) return;
            // Only an object whose "section" is a string scrolls: {"section":"Accuracy"} scrolls
            // to the Accuracy group; any other shape is ignored.
            if (!n.userInfo.is_object()) return;
            const auto it = n.userInfo.find("section");
            if (it == n.userInfo.end() || !it->is_string()) return;
            scrollTo(it->get<std::string>());
        }));
    observers_.push_back(nc.addObserver(ZidorKey::changed, [this, alive](const platform::Notification& n) {
        if (alive.expired()) return;
        m_.ownsOptionShiftW = ZidorKey::murmeloOwns();
        // The note is the notification's object text, shown beside the Option-Shift-W switch at
        // the next draw.
        m_.optionShiftWNote = n.objectText();
        rebuild();
    }));
    observers_.push_back(nc.addObserver(CloudSpeech::pauseChanged, [this, alive](const platform::Notification&) {
        if (alive.expired()) return;
        m_.cloudPause = CloudSpeech::currentPause(platform::Clock::now());
        rebuild();
    }));
    observers_.push_back(nc.addObserver(CloudCredits::changed, [this, alive](const platform::Notification&) {
        if (alive.expired()) return;
        m_.creditsLine = CloudCredits::load(CloudCredits::url()).line();
        rebuild();
    }));
    observers_.push_back(nc.addObserver(Prefs::micChoiceChangedNotification, [this, alive](const platform::Notification&) {
        if (alive.expired()) return;
        const std::string now = Prefs::micChoiceUID().value_or("");
        // The same device posted again changes nothing and draws nothing.
        if (now == m_.micChoice) return;
        m_.micChoice = now;
        rebuild();
    }));
}

// Called from hideEvent and the destructor; the list is emptied, so a second call removes nothing.
void SettingsPane::unobserve() {
    auto& nc = platform::NotificationCenter::defaultCenter();
    for (const auto t : observers_) nc.removeObserver(t);
    observers_.clear();
}

// QPointer gives null once a group widget is gone; an unknown identity also gives nullptr.
QWidget* SettingsPane::groupWidget(const std::string& identity) const {
    const auto it = groups_.find(identity);
    return it == groups_.end() ? nullptr : it->second.data();
}

// groups_ is keyed by title, so ordering by the widget's index in the column restores screen
// order: pairs (3,"Listening") and (2,"General") sort to ["General","Listening"]. Groups whose
// widget is gone are skipped.
std::vector<std::string> SettingsPane::shownGroups() const {
    std::vector<std::pair<int, std::string>> ys;
    for (const auto& [title, w] : groups_)
        if (w) ys.emplace_back(column_->indexOf(w), title);
    std::sort(ys.begin(), ys.end());
    std::vector<std::string> out;
    for (const auto& [i, t] : ys) out.push_back(t);
    return out;
}

// Only the settings section has a scroll area; embedded sections ignore the request.
void SettingsPane::scrollTo(const std::string& identity) {
    if (!scroll_) return;
    QWidget* target = groupWidget(identity);
    if (!target) return;  // a name no group here carries scrolls nothing
    QScrollBar* bar = scroll_->verticalScrollBar();
    // The group's top in the scrolled widget's coordinates, clamped to the bar's range: a top of
    // 900 with a maximum of 700 scrolls to 700.
    const int to = std::clamp(target->mapTo(scroll_->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
    const int from = bar->value();
    // A new request stops the running animation, and the new one starts from wherever the bar
    // stands now.
    if (scrollTimer_) platform::RunLoop::main().cancel(scrollTimer_);
    // The default animation: a quarter second, eased in and out, on the clock.
    const double start = platform::Clock::monotonic();
    constexpr double duration = 0.25;
    std::weak_ptr<bool> alive = alive_;
    // A repeating 60 Hz timer eases with smoothstep, 3t² − 2t³. Going from 0 to 400, at t = 0.25
    // the eased value is 0.0625 × 2.5 = 0.15625, so the bar is set to lround(62.5) = 63.
    scrollTimer_ = platform::RunLoop::main().addTimer(1.0 / 60, true, [this, alive, from, to, start] {
        if (alive.expired()) return;
        const double t = std::clamp((platform::Clock::monotonic() - start) / duration, 0.0, 1.0);
        const double eased = t * t * (3 - 2 * t);
        scroll_->verticalScrollBar()->setValue(int(std::lround(from + (to - from) * eased)));
        // On the last frame the timer cancels itself and zeroes the id, so the destructor and the
        // next request find nothing left to cancel.
        if (t >= 1) {
            platform::RunLoop::main().cancel(scrollTimer_);
            scrollTimer_ = 0;
        }
    });
}

// The row of links to the groups moved out of Settings; each link switches the store's pane.
QWidget* SettingsPane::movedPointer() {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 2, 4, 0);
    h->setSpacing(4);
    auto text = [&](const char* t) {
        h->addWidget(CardText::line(t, CardText::font(11.5), Brand::inkMuted(dark_), false, row));
    };
    text("Polish and text rules are in");
    h->addWidget(new PointerLink("Style", dark_, [this] { openStyle(); }));
    text("· typing help is in");
    h->addWidget(new PointerLink("Transforms", dark_, [this] { openTransforms(); }));
    text("· learning is in");
    h->addWidget(new PointerLink("Dictionary", dark_, [this] { openDictionary(); }));
    h->addStretch(1);
    row->setObjectName("movedPointer");
    return row;
}

// Sets the store's styleCleanup flag, then switches to the Style pane.
void SettingsPane::openStyle() {
    store_.styleCleanup.set(true);
    store_.pane.set(Pane::style);
}

void SettingsPane::openTransforms() { store_.pane.set(Pane::transforms); }

// Sets dictionaryLearning, then switches to the Dictionary pane.
void SettingsPane::openDictionary() {
    store_.dictionaryLearning.set(true);
    store_.pane.set(Pane::dictionary);
}

// Detaching the pill takes it out of its old container, which is deleted below along with its
// children. The settings section keeps the pill across the rebuild; the other sections tear it
// down after the clear.
void SettingsPane::rebuild() {
    // Keep the live pill across the rebuild: it is replaced only when its look changes.
    if (preview_) preview_->setParent(nullptr);
    // The group() calls below fill the map again with the new widgets.
    groups_.clear();
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // deleteLater rather than delete: a rebuild can start from a handler of a widget in
            // this column, which must outlive the running handler. Hiding keeps it off screen
            // until it is deleted.
            w->deleteLater();
        }
        // takeAt hands ownership of the layout item to the caller.
        delete item;
    }
    if (section_ == Section::settings) {
        auto* title = CardText::line("Settings", CardText::font(26, QFont::DemiBold), Brand::ink(dark_), false);
        title->setContentsMargins(0, 0, 0, 2);
        column_->addWidget(title);
        column_->addWidget(updatesCard());
        column_->addWidget(group("General", generalCard()));
        column_->addWidget(group("Listening", listeningCard()));
        column_->addWidget(group("Accuracy", accuracyCard()));
        column_->addWidget(group("Your data", yourDataCard()));
        column_->addWidget(movedPointer());
        column_->addStretch(1);
        // Returns before the pill teardown below, so hudPreview can reuse the detached pill.
        showBuilt();
        return;
    }
    // The embedded sections draw no pill, so any pill left over is taken down and freed.
    if (preview_) {
        preview_->takeDown();
        preview_->deleteLater();
        preview_ = nullptr;
    }
    if (section_ == Section::style) {
        // These two cards are built by PolishStore from its window store, not from this pane's
        // mirrors.
        column_->addWidget(group("Polish", {new PolishCard(PolishStore::window(), dark_)}));
        column_->addWidget(group("App by app", {new PolishAppsCard(PolishStore::window(), dark_)}));
        column_->addWidget(group("Punctuation engine", punctuationCard()));
        column_->addWidget(group("Text", textCard()));
        column_->addWidget(group("Per-app rules", appRulesCard()));
    } else if (section_ == Section::transforms) {
        column_->addWidget(group("As you type", typingHelpCard()));
    } else {
        column_->addWidget(group("Learning", learningCard()));
    }
    showBuilt();
}

// Spacer and stretch items have no widget and are skipped.
void SettingsPane::showBuilt() {
    // Widgets added to a column already on screen would show only at the next turn of the loop.
    for (int i = 0; i < column_->count(); ++i)
        if (QWidget* w = column_->itemAt(i)->widget()) w->show();
}

}  // namespace murmelo
