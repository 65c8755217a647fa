#pragma once
// The settings view: every setting of the listening side is changed here. Shown whole as the main
// window's Settings pane (a scrolling 640 pt column of card groups) or embedded, without scrolling,
// as the groups that live in the Style, Transforms and Dictionary panes.
//
// The view keeps a mirror of each setting it shows, read from the setting's owner once when the
// view is made; a control writes the owner at once and updates the mirror. Choosing the value that is
// already shown writes, posts and records nothing. The logic (option lists, notes, line texts,
// handlers, preview geometry) is plain members the tests call; the widgets only draw it.
#include "core/Brand.h"
#include "core/PrefsEnums.h"
#include "core/RawText.h"
#include "QMMenuKit/ActionMenu.h"
#include "display/Geometry.h"
#include "format/FormatterConfig.h"
#include "input/MicRoute.h"
#include "speech/CloudSpeechPause.h"
#include "speech/RefinerReply.h"
#include "window/Pane.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace murmelo {

class MurmeloStore;
class CompactHUDPreview;

class SettingsPane : public QWidget {
public:
    // The whole settings list, or the groups moved into the Style, Transforms and Dictionary panes.
    enum class Section { settings, style, transforms, dictionary };

    // ---- seams set at launch ----
    // What the updates card reads of the self-updater. Until the launch sets it, it answers as an
    // updater that is off: nothing staged, automatic checks off, never checked, a check does nothing.
    struct Updater {
        std::function<std::optional<std::string>()> pendingUpdateVersion;
        std::function<bool()> autoCheck;
        std::function<std::optional<double>()> lastCheckDate;
        std::function<void(bool interactive)> checkNow;
        // The button's fill for an appearance (dark when true).
        std::function<BrandColor(bool dark)> fill;
    };
    static Updater& updater();
    static Updater offUpdater();
    // The modal notice (title, message) and the yes-or-no question (title, message, verb, cancel) of
    // the cards: the app's dialog kit, set at launch; tests script them.
    // The maker's account as the account row uses it: the real sign-in unless a test scripts it.
    struct Account {
        std::function<bool()> signedIn;
        // Completion: the e-mail and the error text, each optional, on any thread.
        std::function<void(std::function<void(std::optional<std::string>, std::optional<std::string>)>)> signIn;
        std::function<void()> signOut;
    };
    static Account& account();
    static Account norvaneAccount();
    // What the Accuracy group reads and drives of the accuracy helper and the speech analyzer: the
    // shared helper and the process's engine choice unless a test scripts them.
    struct Accuracy {
        std::function<RefinerState()> state;
        std::function<void(std::function<void(const RefinerState&)>)> setOnState;
        std::function<void(const std::string& model)> start;
        std::function<void()> stop;
        std::function<bool()> hasSpeechAnalyzer;
    };
    static Accuracy& accuracy();
    static Accuracy sharedAccuracy();
    static std::function<void(const std::string&, const std::string&)> notice;
    static std::function<bool(const std::string&, const std::string&, const std::string&, const std::string&)> confirm;

    // The settings mirrors of the cards built here, read from their owners once.
    struct Mirrors {
        HoldKey holdKey{};
        TriggerMode triggerMode{};
        bool ownsOptionShiftW = false;
        std::optional<std::string> optionShiftWNote;
        bool optionShiftWMornings = false;
        bool latch = true;
        bool escapeCancels = true;
        std::string micChoice;
        bool followZidorMic = true;
        bool recordThroughCorvinet = true;
        bool onlyMyVoice = true;
        bool openAtLogin = false;
        std::string openAtLoginNote;
        bool served = false;
        HUDStyle hudStyle{};
        HUDWave hudWave{};
        HUDSize hudSize{};
        PillColor pillColor{};
        QColor pillCustom;
        HUDPosition hudPosition{};
        bool hudShowsText = true;
        bool hudShowsMeter = true;
        bool keepHistory = true;
        int64_t historyHours = 24;
        int64_t recordingDays = 7;
        bool cloudSpeechHasKey = false;
        std::optional<CloudSpeech::Pause> cloudPause;
        std::string creditsLine;
        bool keepDictations = true;
        std::string cloudProvider = "anthropic";
        std::string cloudModel;
        bool cloudCleanup = false;
        bool localCleanup = false;
        InjectionMode injection = InjectionMode::autoMode;
        bool syncZidor = true;
        bool autoAddToDictionary = true;
        int zidorTick = 0;
        bool typeAuto = false;
        bool typeSuggest = false;
        std::string typeStyle = "keep";
        std::set<std::string> typeApps;
        bool orbShown = true;
        std::string seatsLine;
        TranscriberKind transcriber{};
        bool accuracyPass = false;
        RefinerState refinerState;
        bool nameCheckOn = true;
        bool instantShort = false;
        bool instantText = false;
        bool typeAsYouSpeak = false;
        SpeechEngine speechEngine{};
        int updateTick = 0;
        int accountTick = 0;
        bool accountBusy = false;
        std::string accountStatus;

        static Mirrors read();
    };

    // What the person is typing or has fetched in the cloud cards: lives only as long as the pane, and
    // a key typed here is dropped from memory the moment it is saved.
    struct Entries {
        std::string cloudSpeechKey;
        std::string credit;
        std::string cloudKey;
        std::vector<std::string> cloudModels;
        bool cloudBusy = false;
        std::string cloudStatus;
    };

    // The option list of "Record from" for one drawing: values (empty = automatic) and the names the
    // drawing offered, so a pick is named by the drawing that showed it.
    struct MicOptions {
        std::vector<std::string> values;
        std::map<std::string, std::string> names;
        std::vector<std::string> labels;
    };

    SettingsPane(MurmeloStore& store, Section section, bool dark = false, QWidget* parent = nullptr);
    ~SettingsPane() override;

    Section section() const { return section_; }
    bool dark() const { return dark_; }
    const Mirrors& mirrors() const { return m_; }
    Entries& entries() { return e_; }
    // The group titles shown, in order ("Updates" first in the settings section).
    std::vector<std::string> shownGroups() const;
    // The widget carrying a scroll identity ("Updates" or a group title), if shown.
    QWidget* groupWidget(const std::string& identity) const;
    QScrollArea* scrollArea() const { return scroll_; }
    CompactHUDPreview* livePreview() const { return preview_; }

    // ---- texts and lists ----
    static std::vector<std::string> groupTitles(Section section);
    static bool accountServed();
    static std::string versionText();
    // The updates card's status line against `now` (seconds since 1970).
    static std::string updateLine(double now);
    static std::string buttonTitle();
    static std::string optionShiftWText(const Mirrors& m);
    static std::string micNote(const std::string& choice);
    static MicOptions micOptions(const std::string& choice, const std::vector<MicRoute::Input>& inputs,
                                 bool corvinetUsable, const std::optional<std::string>& storedName);
    // The options as drawn now: the device list and Corvinet asked afresh.
    MicOptions micOptionsNow() const;
    static std::string positionNote(HUDPosition position);
    static std::string showsTextNote(bool on);
    static std::string previewIdentity(HUDStyle style, HUDSize size, HUDWave wave);
    static std::string historyNote(int64_t hours);
    // The accuracy helper's state line. A failure reason that looks raw is never shown: it goes to the
    // log once per process (remembered in `loggedReasons`) and the line says only that it is not running.
    static std::string refinerLine(const RefinerState& state);
    static std::set<std::string>& loggedReasons();
    static std::string accuracyNote(bool served);
    // Whether the online name check is offered to the signed-in account at `now`.
    static bool nameCheckShown(double now);
    static std::string recordingsNote(int64_t days);
    // The cloud note of the Accuracy group: where the second pass runs now and why. Reads this month's
    // usage, the monthly limit and the hearing server's last note as it is built.
    static std::string cloudSpeechNote(bool served, SpeechEngine engine, bool hasKey,
                                       const std::optional<CloudSpeech::Pause>& livePause);
    // The pause that still counts at `now`: none on this Mac only, none six hours after it began.
    static std::optional<CloudSpeech::Pause> livePause(SpeechEngine engine,
                                                       const std::optional<CloudSpeech::Pause>& pause, double now);
    // A credit amount as typed: "$" dropped, spaces and tabs trimmed, a plain decimal with a point,
    // above 0; nothing otherwise.
    static std::optional<double> creditAmount(const std::string& entry);
    // White space and line breaks trimmed from both ends of a typed key.
    static std::string trimmedKey(const std::string& entry);
    // The model picker's values: "" (shown as "Not chosen") when none is chosen, else the chosen model
    // when the fetched list lacks it, then the fetched ids.
    static std::vector<std::string> modelOptions(const std::string& model, const std::vector<std::string>& fetched);
    // The note under the punctuation engine choice.
    static std::string punctuationNote(bool cloud);
    // The note under the on-device cleanup switch: the model's promise where it runs, else why not.
    static std::string localCleanupNote(bool modelAvailable, bool hasSpeechAnalyzer);
    // The five formatting switches of the Text group: title and the configuration field each writes.
    struct FormattingSwitch {
        std::string title;
        bool FormatterConfig::*field;
    };
    static const std::vector<FormattingSwitch>& formattingSwitches();
    // The learning group's note: what following Zidor Flow does, or that there is nothing to follow.
    static std::string zidorNote(bool installed);
    // The last import check's line, shown only while following is on and Zidor Flow is installed.
    static std::optional<std::string> zidorStatusLine(bool syncZidor, bool installed, double now);
    // ---- per-app rules ----
    // The three-way control: unset shows "Inherit" (0), true "On" (1), false "Off" (2); writing, 0
    // stores unset, 1 true and any other tag false.
    static int triTag(std::optional<bool> flag);
    static std::optional<bool> triFlag(int tag);
    // The four flags the card edits, in the order drawn (`leadingSpace` has no control).
    struct RuleFlag {
        std::string title;
        std::optional<bool> AppRule::*field;
    };
    static const std::vector<RuleFlag>& ruleFlags();
    // The reason under a rule: the one kept for the identifier lower-cased, else for it as stored.
    static std::optional<std::string> ruleReason(const std::string& bundleID);
    // The row's name (stored, else the identifier's display name) and the line under it.
    static std::string ruleTitle(const AppRule& rule);
    static std::string ruleDetail(const std::string& bundleID);
    // The suggestions menu as drawn now: installed suggestions without a rule, else one disabled entry.
    std::vector<QMMenuSection> suggestionSections();
    // The open panel for an application bundle, then a new rule at the end unless one exists.
    void pickApplication();
    // Appends the rule unless one for the same identifier (ignoring case) exists, and saves.
    void add(const AppRule& rule);
    void setRuleFlag(size_t index, std::optional<bool> AppRule::*field, std::optional<bool> value);
    void removeRule(size_t index);

    // ---- typing help ----
    // Every improve shortcut named ("A", "A or B", "A, B or C"); the polish key's label when none.
    static std::string shownPolishLabels(const std::vector<std::string>& labels);
    // The first improve shortcut, else the polish key's label.
    static std::string shownPolishLabel(const std::vector<std::string>& labels);
    // The labels of the improve shortcuts registered now: the registration sets it; unset, the
    // configured improve chords stand for them.
    static std::function<std::vector<std::string>()> registeredImproveLabels;
    static std::vector<std::string> improveLabels();
    // The typing help card's polish note, built from the improve shortcuts.
    static std::string polishNote(const std::vector<std::string>& labels);
    void setTypeAuto(bool on);
    void setTypeSuggest(bool on);
    void chooseTypeStyle(const std::string& key);
    void setOrbShown(bool on);
    // Turns one watched app on or off and stores the whole set.
    void setTypeApp(const std::string& id, bool on);

    // The stored provider key counts only for the provider it was saved for.
    bool cloudHasKey() const;
    // A byte count in the file style with decimal units: "Zero KB", "1 byte", "N bytes", "N KB",
    // "N.N MB", "N.NN GB".
    static std::string byteCount(int64_t bytes);
    // A path under the home folder written from "~".
    static std::string tildePath(const std::string& path);
    // The four files the person's data lives in: title, place and what it holds.
    struct StorageRow {
        std::string title, path, detail;
    };
    static std::vector<StorageRow> storageRows();

    // ---- preview geometry (points) ----
    static constexpr double previewHeight = 132, previewMaxWidth = 420;
    static Size captionMiniature(HUDSize size, bool showsText);
    static double sampleFontSize(HUDSize size);
    // Where a display of `display` size stands in a preview box of `box` size.
    static QRectF displayRect(Size box, Size display, HUDPosition position, bool compact);
    // The natural size of the live pill, from a throwaway pill made for the asking.
    static Size compactSize(HUDStyle style, HUDSize size);

    // ---- handlers: each writes the owner, then posts or records as the card says ----
    void chooseTrigger(TriggerMode mode);
    void chooseHoldKey(HoldKey key);
    void flipOptionShiftW(bool on);
    void flipMornings(bool on);
    void setLatch(bool on);
    void setEscapeCancels(bool on);
    void pickMic(const std::string& uid, const std::map<std::string, std::string>& names);
    void setFollowZidorMic(bool on);
    void setRecordThroughCorvinet(bool on);
    void setOnlyMyVoice(bool on);
    void chooseStyle(HUDStyle style);
    void chooseWave(HUDWave wave);
    void chooseSize(HUDSize size);
    void choosePillColor(PillColor color);
    void pickCustomColor(const QColor& color);
    void choosePosition(HUDPosition position);
    void setShowsText(bool on);
    void setShowsMeter(bool on);
    void setOpenAtLogin(bool on);
    // The Accuracy group came on screen: read the helper's state and follow it from now on.
    void accuracyAppeared();
    void chooseTranscriber(TranscriberKind kind);
    void setAccuracyPass(bool on);
    void setNameCheck(bool on);
    void setInstantShort(bool on);
    void setInstantText(bool on);
    void setTypeAsYouSpeak(bool on);
    void chooseEngine(SpeechEngine engine);
    void setKeepHistory(bool on);
    void chooseHistoryHours(int64_t hours);
    void chooseRecordingDays(int64_t days);
    void saveCloudSpeechKey();
    void tryCloudNow();
    void recordCredit();
    void addCredits();
    void setKeepDictations(bool on);
    void chooseCloudProvider(const std::string& provider);
    void saveCloudKey();
    void removeCloudKey();
    void chooseCloudModel(const std::string& model);
    void fetchModels();
    void testCloud();
    void setCloudCleanup(bool on);
    void chooseInjection(InjectionMode mode);
    void setLocalCleanup(bool on);
    // One field of the store's formatting configuration, changed in place and saved at once.
    void setFormatting(bool FormatterConfig::*field, bool on);
    void setSyncZidor(bool on);
    void setAutoAddToDictionary(bool on);
    void requestImport();
    // Asks first; true when everything was forgotten.
    bool forgetAll();
    void showInFinder();
    void pressUpdate();
    void signIn();
    void signOut();
    // The link line's three links.
    void openStyle();
    void openTransforms();
    void openDictionary();

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();
    void showBuilt();
    void observe();
    void unobserve();
    void scrollTo(const std::string& identity);
    void configChanged();
    QWidget* group(const std::string& title, const std::vector<QWidget*>& content);
    QWidget* note(const std::string& text);
    QWidget* subhead(const std::string& title);
    QWidget* toggle(const std::string& title, bool on, std::function<void(bool)> changed);
    template <class Value>
    QWidget* picker(const std::string& label, Value selection, const std::vector<Value>& options,
                    std::function<std::string(Value)> title, std::function<void(Value)> onChange, double width = 300);
    QWidget* updatesCard();
    std::vector<QWidget*> generalCard();
    std::vector<QWidget*> listeningCard();
    QWidget* hudPreview();
    std::vector<QWidget*> yourDataCard();
    std::vector<QWidget*> accuracyCard();
    std::vector<QWidget*> cloudBlock();
    std::vector<QWidget*> cloudCredentials();
    std::vector<QWidget*> punctuationCard();
    std::vector<QWidget*> textCard();
    std::vector<QWidget*> learningCard();
    std::vector<QWidget*> appRulesCard();
    QWidget* appRuleRow(size_t index, const AppRule& rule);
    QWidget* triState(const std::string& title, std::function<std::optional<bool>()> get,
                      std::function<void(std::optional<bool>)> set);
    std::vector<QWidget*> typingHelpCard();
    QWidget* keyRow(const std::string& name, std::string& entry, const std::string& placeholder,
                    std::function<void()> save, std::function<void()> remove);
    QWidget* storage();
    QWidget* storageRow(const StorageRow& row);
    QWidget* movedPointer();
    void redrawLater();

    MurmeloStore& store_;
    const Section section_;
    const bool dark_;
    Mirrors m_;
    Entries e_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::map<std::string, QPointer<QWidget>> groups_;
    CompactHUDPreview* preview_ = nullptr;
    std::string previewId_;
    std::vector<uint64_t> observers_;
    uint64_t scrollTimer_ = 0;
    uint64_t storeToken_ = 0;
    bool rebuildPosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    // A past moment (seconds since 1970) against now, in the current time zone: "3pm" on the hour,
    // "3:05pm" otherwise; on another day the English weekday and a space go first ("Tuesday 9am").
    // Times a week or more back still show only their weekday.
    static std::string shortWhen(double date, double now);
};

template <>
struct RawWords<SettingsPane::Section> {
    static constexpr std::pair<SettingsPane::Section, std::string_view> table[] = {
        {SettingsPane::Section::settings, "settings"},
        {SettingsPane::Section::style, "style"},
        {SettingsPane::Section::transforms, "transforms"},
        {SettingsPane::Section::dictionary, "dictionary"}};
};

}  // namespace murmelo
