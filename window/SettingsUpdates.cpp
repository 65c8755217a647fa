// The Updates card at the head of the settings list: the version, the self-updater's last check and
// the one button that checks or installs. What it reads of the updater comes through the Updater
// seam, which answers as an updater that is off until the launch sets it.
#include "window/SettingsPane.h"
#include "window/SettingsCardKit.h"

#include "core/Stats.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "polishsettings/CardText.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace murmelo {

using namespace settingskit;

namespace {

// Formats a Unix time given in seconds with an ICU pattern, in the default time zone. The
// en_US_POSIX locale keeps weekday names and the AM/PM marker in fixed English whatever the user's
// locale is. If the formatter cannot be built, the result is an empty string.
std::string format(const char* pattern, double date) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat f(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return {};
    // adoptTimeZone takes ownership of the zone that createDefault returns, so it is not deleted
    // here.
    f.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString out;
    // ICU counts dates in milliseconds since the epoch, hence the factor of 1000.
    f.format(date * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace

// Gives the clock time alone when date falls on the same local calendar day as now, and puts the
// weekday in front otherwise, e.g. "Tuesday 3:15pm". Two times are on the same day when both the
// extended year and the day of the year match, so the same date in another year is not the same
// day.
std::string SettingsPane::shortWhen(double date, double now) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(icu::TimeZone::createDefault(), status);
    int minute = 0, year = 0, dayOfYear = 0;
    if (U_SUCCESS(status)) {
        cal.setTime(date * 1000.0, status);
        minute = cal.get(UCAL_MINUTE, status);
        year = cal.get(UCAL_EXTENDED_YEAR, status);
        dayOfYear = cal.get(UCAL_DAY_OF_YEAR, status);
    }
    // A whole hour drops the minutes: 15:00 formats as "3PM" and is lowercased to "3pm", while
    // 15:05 gives "3:05pm". If the calendar failed, minute stays 0 and the short form is used.
    const std::string clock = lowerCase(format(minute == 0 ? "ha" : "h:mma", date));
    bool sameDay = false;
    if (U_SUCCESS(status)) {
        cal.setTime(now * 1000.0, status);
        // Any ICU failure here leaves sameDay false, so the weekday is added.
        sameDay = U_SUCCESS(status) && cal.get(UCAL_EXTENDED_YEAR, status) == year &&
                  cal.get(UCAL_DAY_OF_YEAR, status) == dayOfYear;
    }
    if (sameDay) return clock;
    return format("EEEE", date) + " " + clock;
}

// What the pane reports before a real updater is installed: no pending version, automatic checks
// off, never checked, a check that does nothing, and the plain accent as the button fill.
SettingsPane::Updater SettingsPane::offUpdater() {
    Updater u;
    u.pendingUpdateVersion = [] { return std::optional<std::string>(); };
    u.autoCheck = [] { return false; };
    u.lastCheckDate = [] { return std::optional<double>(); };
    u.checkNow = [](bool) {};
    u.fill = [](bool dark) { return Brand::accent(dark); };
    return u;
}

// One function-local Updater, shared by every pane and built from offUpdater on first use. A real
// updater is installed by assigning through this reference.
SettingsPane::Updater& SettingsPane::updater() {
    static Updater u = offUpdater();
    return u;
}

std::string SettingsPane::versionText() {
    return platform::Bundle::info("CFBundleShortVersionString").value_or("?");
}

// Each Updater field is a std::function that may be empty, so each one is tested before it is
// called, and an empty one counts as no answer. A pending version wins over the check status, e.g.
// "Version 2.1 is ready to install."
std::string SettingsPane::updateLine(double now) {
    const Updater& u = updater();
    if (const auto v = u.pendingUpdateVersion ? u.pendingUpdateVersion() : std::nullopt)
        return "Version " + *v + " is ready to install.";
    const std::string tail =
        u.autoCheck && u.autoCheck() ? "looks every 6 hours on its own" : "automatic checks are off";
    const auto last = u.lastCheckDate ? u.lastCheckDate() : std::nullopt;
    // Example: a check at 9:00 earlier today with automatic checks on gives "Checked 9am · looks
    // every 6 hours on its own".
    if (!last) return "Not checked yet \u00B7 " + tail;
    return "Checked " + shortWhen(*last, now) + " \u00B7 " + tail;
}

std::string SettingsPane::buttonTitle() {
    const Updater& u = updater();
    // This is the same test as the first branch of updateLine, so the title and the status line
    // agree about a pending update.
    return u.pendingUpdateVersion && u.pendingUpdateVersion() ? "Install Update" : "Check for Updates";
}

// Records the press and asks the updater to check now. Three seconds later it bumps updateTick and
// rebuilds, so the card shows what the check found. The weak pointer to alive_ expires once the
// pane is destroyed, and the delayed callback then returns without touching it.
void SettingsPane::pressUpdate() {
    Stats::record("settings.updates.check");
    if (updater().checkNow) updater().checkNow(true);
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().postAfter(3.0, [this, alive] {
        if (alive.expired()) return;
        ++m_.updateTick;
        rebuild();
    });
}

QWidget* SettingsPane::updatesCard() {
    // The frame is created without a parent; whoever places the returned card takes it over.
    auto* frame = new CardFrame(dark_, nullptr);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(14);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    col->addWidget(CardText::line("Murmelo " + versionText(), CardText::font(13.5, QFont::DemiBold), Brand::ink(dark_),
                                  false, frame));
    auto* line = CardText::line(updateLine(platform::Clock::now()), CardText::font(11.5), Brand::inkMuted(dark_), true,
                                frame);
    // Fixed object names let other code find the status line and the button inside the card.
    line->setObjectName("updateLine");
    col->addWidget(line);
    row->addLayout(col, 1);
    row->addSpacing(12);
    auto* button = new QPushButton(QString::fromStdString(buttonTitle()), frame);
    button->setObjectName("updateButton");
    button->setToolTip("Look for a newer Murmelo now (Shift-Command-U)");
    // Falls back to the plain accent when the installed updater supplies no fill function.
    const BrandColor fill = updater().fill ? updater().fill(dark_) : Brand::accent(dark_);
    button->setStyleSheet(QString("QPushButton { color: %1; background: %2; border: none; border-radius: 7px;"
                                  " padding: 6px 14px; font-weight: 600; }")
                              .arg(css(Brand::onAccent(dark_)), css(fill)));
    QObject::connect(button, &QPushButton::clicked, this, [this] { pressUpdate(); });
    row->addWidget(button);
    frame->setObjectName("Updates");
    // The card is registered under its group name, which matches its object name.
    groups_["Updates"] = frame;
    return frame;
}

}  // namespace murmelo
