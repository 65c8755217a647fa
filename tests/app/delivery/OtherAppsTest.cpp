// Typing into TextEdit and into Chrome's web box on the virtual desktop, on the virtual clock.
#include "tests/app/delivery/DeliveryFixture.h"

#include "platform/Files.h"
#include "platform/InstalledApps.h"

#include <string>

using namespace murmelo;
using murmelo::test::DeliveryFixture;

namespace {

class OtherApps : public DeliveryFixture {
protected:
    // A person's app in front, as before any test run.
    pid_t notes() {
        platform::RunningApps::Launch how;
        how.bundleIdentifier = "com.example.notes";
        how.localizedName = "Notes";
        const pid_t pid = platform::RunningApps::launch(how);
        platform::Workspace::Script::describe({pid, "com.example.notes", "/Applications/Notes.app", "Notes", false});
        platform::Workspace::Script::setFront(pid);
        return pid;
    }
    // Without this Accessibility grant the cross-app and web-box runs report NOT MEASURED and open
    // nothing.
    void grant() { platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted); }
    void installChrome() { platform::InstalledApps::install(platform::DocumentApps::chrome, "Google Chrome"); }
    // Pid of the first running app whose bundle identifier equals bundle, or nullopt when none
    // runs; used to check TextEdit was quit and Chrome was launched.
    static std::optional<pid_t> running(const char* bundle) {
        for (const auto& a : platform::RunningApps::list())
            if (a.bundleIdentifier == std::optional<std::string>(bundle)) return a.pid;
        return std::nullopt;
    }
};

// Expected output of runWebBox when all pass: three cases each replacing 42 characters, then the
// control, whose range is refused.
const std::string kWebPass =
    "PASS webbox/highlighted-middle: 42 characters replaced, the rest kept (typed)\n"
    "PASS webbox/highlighted-all: 42 characters replaced, the rest kept (typed)\n"
    "PASS webbox/cursor-at-end: 42 characters replaced, the rest kept (typed)\n"
    "PASS webbox/control: a range that does not end at the cursor was refused and nothing typed\n";

}  // namespace

// With the grant, the run opens TextEdit, types both texts, checks the negative control, then
// quits TextEdit, deletes its document and gives the front back to Notes.
TEST_F(OtherApps, CrossAppTypesBothTextsIntoTextEditAndCleansUp) {
    const pid_t before = notes();
    grant();
    bool ok = false;
    EXPECT_EQ(printed([] { return TypeTest::runCrossApp(); }, ok),
              "PASS crossapp/0: 54 chars landed in TextEdit intact\n"
              "PASS crossapp/1: 32 chars landed in TextEdit intact\n"
              "PASS crossapp/negative-control: no keystrokes, no text\n"
              "ALL PASS crossapp: synthetic keystrokes reach a different application\n");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(running(platform::DocumentApps::textEdit));
    EXPECT_FALSE(platform::Files::exists(TypeTest::crossAppDocument()));
    EXPECT_EQ(platform::Workspace::frontPid(), std::optional<pid_t>(before));
    // The keys went into the system-wide stream, not to a pid.
    for (const auto& p : platform::EventsScript::posted()) EXPECT_FALSE(p.target.has_value());
}

// Without the grant the run stops before launching TextEdit, writing the document or posting any
// event, and ok comes back false.
TEST_F(OtherApps, CrossAppWithoutTheGrantOpensNothing) {
    notes();
    bool ok = true;
    EXPECT_EQ(printed([] { return TypeTest::runCrossApp(); }, ok),
              "NOT MEASURED crossapp: this process has no Accessibility grant, so it cannot\n"
              "  post events to another app. Nothing was tested.\n");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(running(platform::DocumentApps::textEdit));
    EXPECT_FALSE(platform::Files::exists(TypeTest::crossAppDocument()));
    EXPECT_TRUE(platform::EventsScript::posted().empty());
}

// keepBehind stops TextEdit from ever reaching the front; the run waits at least 20 s of virtual
// time before giving up, posts nothing and still returns the front to Notes.
TEST_F(OtherApps, CrossAppWhenTextEditStaysBehindTypesNothing) {
    const pid_t before = notes();
    grant();
    platform::DocumentApps::Script::keepBehind(platform::DocumentApps::textEdit, true);
    const double start = platform::Clock::monotonic();
    bool ok = true;
    EXPECT_EQ(printed([] { return TypeTest::runCrossApp(); }, ok),
              "NOT MEASURED crossapp: TextEdit never came to the front; nothing was typed.\n");
    EXPECT_FALSE(ok);
    EXPECT_GE(platform::Clock::monotonic() - start, 20.0);
    EXPECT_TRUE(platform::EventsScript::posted().empty());
    EXPECT_FALSE(platform::Files::exists(TypeTest::crossAppDocument()));
    EXPECT_EQ(platform::Workspace::frontPid(), std::optional<pid_t>(before));
}

TEST_F(OtherApps, AFieldThatCannotBeReadFailsBothTextsAndTheControl) {
    notes();
    grant();
    // TextEdit answers no accessibility request once it is open.
    platform::AX::Script::onRequest([] {
        for (const auto& a : platform::RunningApps::list())
            if (a.bundleIdentifier == std::optional<std::string>(platform::DocumentApps::textEdit))
                platform::AX::Script::refuse(a.pid, platform::AX::errCannotComplete);
    });
    bool ok = true;
    const std::string out = printed([] { return TypeTest::runCrossApp(); }, ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL crossapp/1: TextEdit holds \"<unreadable>\"\n                    wanted        \"caf\u00e9 "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("FAIL crossapp/negative-control: field holds \"<unreadable>\" with nothing sent\n"), std::string::npos);
    EXPECT_NE(out.find("FAILURES ABOVE\n"), std::string::npos);
}

TEST_F(OtherApps, WebBoxReplacesFromTheStartToTheSelectionEndAndKeepsTheRest) {
    notes();
    grant();
    installChrome();
    bool ok = false;
    EXPECT_EQ(printed([] { return TypeTest::runWebBox(); }, ok), kWebPass);
    EXPECT_TRUE(ok);
    // Every key went to Chrome's pid; the pages and their folder are gone.
    const auto chrome = running(platform::DocumentApps::chrome);
    ASSERT_TRUE(chrome);
    // The cross-app run, by contrast, posts events with no target.
    for (const auto& p : platform::EventsScript::posted()) EXPECT_EQ(p.target, std::optional<pid_t>(*chrome));
    EXPECT_FALSE(platform::Files::exists(TypeTest::webFolder()));
}

TEST_F(OtherApps, WebBoxHighlightedMiddleEndsWithTheNotesKept) {
    notes();
    grant();
    installChrome();
    // Only the first case, so the box it leaves is the focused one at the end.
    platform::DocumentApps::Script::neverLoads("control.html");
    bool ok = true;
    const std::string out = printed([] { return TypeTest::runWebBox(); }, ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("NOT MEASURED webbox/control: the control page's box was not read\n"), std::string::npos) << out;
    // The control's page never loaded: the box in front is its empty one; the middle case's box is Chrome's first.
    const auto chrome = running(platform::DocumentApps::chrome);
    ASSERT_TRUE(chrome);
    // The first box Chrome was read from is the middle case's.
    std::optional<std::u16string> first;
    // The first AXValue read on a real Chrome element belongs to the middle case. Its text now
    // shows the replacement: in "hey can u send me the deck by thursday thx And the notes."
    // characters 0 to 42, through "thx", gave way to the new sentence and " And the notes." was
    // kept.
    for (const auto& call : platform::AX::calls())
        if (call.pid == *chrome && call.attribute == "AXValue" && call.element != 0) {
            first = platform::AX::Script::textNow({call.element, *chrome});
            break;
        }
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, u"Could you send me the deck by Thursday? Thanks. And the notes.");
}

TEST_F(OtherApps, ABoxLostBeforeTheWriteIsTheGmailBugAndTheNextCaseStillRuns) {
    notes();
    grant();
    installChrome();
    // The first write's re-read loses the box, so highlighted-middle fails; the expected output is
    // that FAIL line followed by kWebPass from its highlighted-all line on, so the later cases are
    // untouched.
    platform::DocumentApps::Script::loseNextBoxOnReread();
    bool ok = true;
    EXPECT_EQ(printed([] { return TypeTest::runWebBox(); }, ok),
              "FAIL webbox/highlighted-middle: the write's re-read lost the box (the 4:31pm Gmail bug)\n" +
                  kWebPass.substr(kWebPass.find("PASS webbox/highlighted-all")));
    EXPECT_FALSE(ok);
}

TEST_F(OtherApps, AWriterThatTypesTheControlsRangeAnywayFailsTheControl) {
    notes();
    grant();
    installChrome();
    // The decoy ignores where the cursor stands: it selects the range and types.
    TypeTest::webWriter() = [](const TypeAssistField& field, platform::AX::Range range, const std::u16string& with,
                               const std::u16string&, std::function<void(TypeAssistField::Written)> done) {
        platform::AX::Script::setSelection(field.element, range);
        platform::AX::Script::insertOverSelection(field.element, with, platform::Clock::monotonic());
        done(TypeAssistField::Written::done("typed"));
    };
    bool ok = true;
    const std::string out = printed([] { return TypeTest::runWebBox(); }, ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL webbox/control: wrote done by typed; the box holds \"Xe deck by thursday thx\"\n"),
              std::string::npos)
        << out;
}

TEST_F(OtherApps, OneCaseNotMeasuredFailsTheRunWhileTheOthersPass) {
    notes();
    grant();
    installChrome();
    // One page that never loads gives a NOT MEASURED line for that case only; the others still run
    // and pass, yet ok is false.
    platform::DocumentApps::Script::neverLoads("highlighted-all.html");
    bool ok = true;
    const std::string out = printed([] { return TypeTest::runWebBox(); }, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out,
              "PASS webbox/highlighted-middle: 42 characters replaced, the rest kept (typed)\n"
              "NOT MEASURED webbox/highlighted-all: the page's box was not read (got \"\")\n"
              "PASS webbox/cursor-at-end: 42 characters replaced, the rest kept (typed)\n"
              "PASS webbox/control: a range that does not end at the cursor was refused and nothing typed\n");
}

// The grant is checked first: with Chrome installed but no grant, the grant message prints. Once
// granted with Chrome removed, the Chrome message follows, and neither run launches Chrome.
TEST_F(OtherApps, WebBoxWithoutTheGrantOrWithoutChromeOpensNothing) {
    notes();
    installChrome();
    bool ok = true;
    EXPECT_EQ(printed([] { return TypeTest::runWebBox(); }, ok),
              "NOT MEASURED webbox: this process has no Accessibility grant. Nothing was tested.\n");
    EXPECT_FALSE(ok);
    platform::InstalledApps::uninstall(platform::DocumentApps::chrome);
    grant();
    EXPECT_EQ(printed([] { return TypeTest::runWebBox(); }, ok), "NOT MEASURED webbox: Google Chrome is not installed here.\n");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(running(platform::DocumentApps::chrome));
}

TEST_F(OtherApps, TheGeneratedPagesAreExactlyAsWritten) {
    // Case 0's page puts its text in a contenteditable box and selects characters 8 to 42 by
    // script; the control page instead places a collapsed cursor at 5.
    EXPECT_EQ(TypeTest::webPage(TypeTest::webCases()[0]),
              "<!doctype html><title>Murmelo web box test</title>\n"
              "<div id=\"b\" contenteditable=\"true\" role=\"textbox\" aria-multiline=\"true\" aria-label=\"Message Body\"\n"
              "     style=\"width:600px;height:200px;border:1px solid #888;font:16px sans-serif\">hey can u send me the "
              "deck by thursday thx And the notes.</div>\n"
              "<script>\n"
              "const b = document.getElementById('b'); b.focus();\n"
              "const t = b.firstChild, r = document.createRange();\n"
              "r.setStart(t, 8); r.setEnd(t, 42);\n"
              "const s = getSelection(); s.removeAllRanges(); s.addRange(r);\n"
              "</script>");
    EXPECT_EQ(TypeTest::webControlPage(),
              "<!doctype html><title>Murmelo web box control</title>\n"
              "<div id=\"b\" contenteditable=\"true\" role=\"textbox\" aria-multiline=\"true\">hey can u send me the deck "
              "by thursday thx</div>\n"
              "<script>const b=document.getElementById('b');b.focus();const r=document.createRange();r.setStart(b."
              "firstChild,5);r.setEnd(b.firstChild,5);getSelection().removeAllRanges();getSelection().addRange(r);</"
              "script>");
}

TEST_F(OtherApps, ChromeReadsOnlyPagesOfTheTestShape) {
    const auto page = platform::DocumentApps::readPage(TypeTest::webPage(TypeTest::webCases()[0]));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->text, "hey can u send me the deck by thursday thx And the notes.");
    EXPECT_EQ(page->selStart, 8);
    EXPECT_EQ(page->selEnd, 42);
    const auto control = platform::DocumentApps::readPage(TypeTest::webControlPage());
    ASSERT_TRUE(control);
    EXPECT_EQ(control->selStart, 5);
    EXPECT_EQ(control->selEnd, 5);
    // Rejected: an empty page, one without the box, an end past the text (99 in a 5-character
    // text), a start after the end (3 > 1), and a box with no selection script.
    for (const char* bad : {"", "<p>hello</p>", "<div id=\"b\">short</div><script>r.setStart(t, 2); r.setEnd(t, 99);</script>",
                            "<div id=\"b\">abc</div><script>r.setStart(t, 3); r.setEnd(t, 1);</script>",
                            "<div id=\"b\">abc</div>"})
        EXPECT_FALSE(platform::DocumentApps::readPage(bad)) << bad;
}
