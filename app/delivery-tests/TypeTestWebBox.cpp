/*
 * Checks, in a real browser page, that writing the improved text over a selection or up to the
 * caret replaces just that span and keeps the rest. For each case it writes an HTML page into a
 * per-process temporary folder and opens it in the browser. It then waits for the browser to come
 * to the front and for the focused field to read back the page's text. Next it calls `webWriter`
 * on the range from 0 to cursor plus selection and compares the box afterwards. A final control
 * page puts the caret mid-text and expects a range that ends elsewhere to be refused, with nothing
 * typed.
 */
#include "app/delivery-tests/TypeTest.h"

#include "delivery/TypeAssistField.h"
#include "platform/Application.h"
#include "platform/DocumentApps.h"
#include "platform/Files.h"
#include "platform/FocusedField.h"
#include "platform/InstalledApps.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"

#include <unicode/unistr.h>
#include <unistd.h>

#include <iostream>
#include <memory>

namespace murmelo {

namespace {
// The message is 42 characters, all ASCII, so UTF-8 and UTF-16 offsets agree. The cases' offset 42
// is its end.
const std::string message = "hey can u send me the deck by thursday thx";
// The text written in place of the span; whatever follows the span is appended to it to form the
// expected box.
const std::u16string improved = u"Could you send me the deck by Thursday? Thanks.";
constexpr const char* unreadable = "<unreadable>";

// Converts UTF-16 units to UTF-8 through ICU, for printing and for comparing against what the box
// holds.
std::string utf8(const std::u16string& units) {
    std::string out;
    icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())).toUTF8String(out);
    return out;
}

// Converts UTF-8 to UTF-16, the form in which `TypeAssistField` holds its text.
std::u16string utf16(const std::string& text) {
    const auto u = icu::UnicodeString::fromUTF8(text);
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

using Written = TypeAssistField::Written;
using ResultBox = std::shared_ptr<std::optional<Written>>;

// What the writer reported, in our words.
std::string described(const std::optional<Written>& result) {
    // "no report" means the writer never called back before the wait ran out.
    if (!result) return "no report";
    switch (result->kind) {
        case Written::Kind::done: return "done by " + result->how;
        case Written::Kind::untouched: return "untouched";
        case Written::Kind::unknown: return "unknown";
    }
    return "unknown";
}

// Opens the page in the browser and brings it forward. The completion is ignored, so a page that
// fails to open shows up later as a box that was not read.
void openPage(const std::string& path, const std::string& chromePath) {
    platform::RunningApps::OpenConfiguration config;
    config.activates = true;
    platform::DocumentApps::open({path}, chromePath, config, [](std::optional<std::string>) {});
}

// Reads the focused field, 10 ms apart, for at most 12 s until it holds `text`; the last reading.
std::optional<TypeAssistField> readUntil(const std::string& text) {
    std::optional<TypeAssistField> field;
    const std::u16string wanted = utf16(text);
    TypeTest::pump(12.0, [&] {
        field = TypeAssistField::read(true);
        return field && field->text == wanted;
    });
    return field;
}

// A failed read yields the `<unreadable>` marker, which never equals an expected text.
std::string boxNow() {
    if (auto f = TypeAssistField::read(true)) return utf8(f->text);
    return unreadable;
}
}  // namespace

// A static that a caller can replace, using the same pattern as `quietRule`. The standard writer
// is `writeTyped`.
TypeTest::WebWriter& TypeTest::webWriter() {
    static WebWriter writer = standardWebWriter;
    return writer;
}

void TypeTest::standardWebWriter(const TypeAssistField& field, platform::AX::Range range, const std::u16string& with,
                                 const std::u16string& expect, std::function<void(TypeAssistField::Written)> done) {
    field.writeTyped(range, with, expect, false, std::move(done));
}

// highlighted-middle selects offsets 8 to 42 of a longer text, so " And the notes." must survive.
// highlighted-all selects all 42 characters. cursor-at-end has an empty selection at 42.
const std::vector<TypeTest::WebCase>& TypeTest::webCases() {
    static const std::vector<WebCase> cs = {
        {"highlighted-middle", message + " And the notes.", 8, 42},
        {"highlighted-all", message, 0, 42},
        {"cursor-at-end", message, 42, 42},
    };
    return cs;
}

// The script focuses the box and selects offsets selStart to selEnd of its single text node. The
// case text goes into the HTML exactly as it stands.
std::string TypeTest::webPage(const WebCase& c) {
    return "<!doctype html><title>Murmelo web box test</title>\n"
           "<div id=\"b\" contenteditable=\"true\" role=\"textbox\" aria-multiline=\"true\" aria-label=\"Message Body\"\n"
           "     style=\"width:600px;height:200px;border:1px solid #888;font:16px sans-serif\">" +
           c.text + "</div>\n" +
           "<script>\n"
           "const b = document.getElementById('b'); b.focus();\n"
           "const t = b.firstChild, r = document.createRange();\n"
           "r.setStart(t, " + std::to_string(c.selStart) + "); r.setEnd(t, " + std::to_string(c.selEnd) + ");\n" +
           "const s = getSelection(); s.removeAllRanges(); s.addRange(r);\n"
           "</script>";
}

// Places a bare caret at offset 5 of the message, with nothing selected.
std::string TypeTest::webControlPage() {
    return "<!doctype html><title>Murmelo web box control</title>\n"
           "<div id=\"b\" contenteditable=\"true\" role=\"textbox\" aria-multiline=\"true\">" + message + "</div>\n" +
           "<script>const b=document.getElementById('b');b.focus();const r=document.createRange();"
           "r.setStart(b.firstChild,5);r.setEnd(b.firstChild,5);getSelection().removeAllRanges();"
           "getSelection().addRange(r);</script>";
}

// The process id in the folder's name keeps concurrent runs from sharing pages.
std::string TypeTest::webFolder() {
    return platform::Paths::join(platform::Paths::temporaryDirectory(), "murmelo-webbox-" + std::to_string(::getpid()));
}

// Returns true only when every case passed and the control passed too. Any NOT MEASURED result
// also makes it false.
bool TypeTest::runWebBox() {
    platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
    // Without the Accessibility grant no field can be read, so nothing is attempted.
    if (!platform::AX::isProcessTrusted()) {
        std::cout << "NOT MEASURED webbox: this process has no Accessibility grant. Nothing was tested." << std::endl;
        return false;
    }
    const std::string folder = webFolder();
    platform::Files::makeDirs(folder, 0700);  // a folder that cannot be made leaves the pages unwritten
    const auto chromePath = platform::InstalledApps::urlForApplication(platform::DocumentApps::chrome);
    if (!chromePath) {
        std::cout << "NOT MEASURED webbox: Google Chrome is not installed here." << std::endl;
        return false;
    }
    bool ok = true;
    for (const auto& c : webCases()) {
        const std::string path = platform::Paths::join(folder, c.name + ".html");
        platform::Files::atomicWrite(path, webPage(c), 0600);
        openPage(path, *chromePath);
        // Waits up to 20 s for the browser to be frontmost. A timeout is not reported here;
        // `readUntil` below catches it.
        pump(20.0, [] {
            const auto front = platform::Workspace::frontmostApplication();
            return front && front->bundleIdentifier == std::optional<std::string>(platform::DocumentApps::chrome);
        });
        const auto field = readUntil(c.text);
        // A box that was never read is reported as NOT MEASURED rather than FAIL, because the
        // writer was never exercised.
        if (!field || field->text != utf16(c.text)) {
            std::cout << "NOT MEASURED webbox/" << c.name << ": the page's box was not read (got "
                      << (field ? debugForm(utf8(field->text)) : std::string("nothing")) << ")" << std::endl;
            ok = false;
            continue;
        }
        // Everything from 0 to n is replaced and the text from n on is kept. Example: cursor 8
        // with 34 selected gives n 42, so the expected box is `improved` followed by " And the
        // notes.".
        const int64_t n = field->cursor + field->selected;
        const std::u16string expected = improved + field->text.substr(static_cast<size_t>(n));
        // The field is re-read just before writing. If it cannot be found again, the case fails
        // without writing.
        const auto again = TypeAssistField::again(*field);
        if (!again) {
            std::cout << "FAIL webbox/" << c.name << ": the write's re-read lost the box (the 4:31pm Gmail bug)"
                      << std::endl;
            ok = false;
            continue;
        }
        // The result slot is shared so the callback, which may arrive later, writes into storage
        // that is still alive.
        ResultBox result = std::make_shared<std::optional<Written>>();
        webWriter()(*again, {0, n}, improved, expected, [result](Written w) { *result = w; });
        // Waits up to 15 s for the writer's report, then a further 0.4 s so the box settles before
        // it is read.
        pump(15.0, [&] { return result->has_value(); });
        pump(0.4);
        const std::string holds = boxNow();
        // A pass needs a report with a route and a box that holds exactly the expected text. A
        // report of done with the wrong text still fails.
        if (*result && (*result)->route() && holds == utf8(expected)) {
            std::cout << "PASS webbox/" << c.name << ": " << n << " characters replaced, the rest kept ("
                      << *(*result)->route() << ")" << std::endl;
        } else {
            std::cout << "FAIL webbox/" << c.name << ": wrote " << described(*result) << "; the box holds "
                      << debugForm(holds) << "\n"
                      << std::string(24, ' ') << "wanted " << debugForm(utf8(expected)) << std::endl;
            ok = false;
        }
    }

    // Control: a range that does not end at the cursor must be refused without a key typed.
    const std::string control = platform::Paths::join(folder, "control.html");
    platform::Files::atomicWrite(control, webControlPage(), 0600);
    openPage(control, *chromePath);
    const auto field = readUntil(message);
    bool result = false;
    if (!field || field->text != utf16(message)) {
        std::cout << "NOT MEASURED webbox/control: the control page's box was not read" << std::endl;
    } else {
        ResultBox written = std::make_shared<std::optional<Written>>();
        // `expect` is what the box would hold if the range 0 to 20 were replaced anyway: "X"
        // followed by the message from offset 20.
        const std::u16string expect = u"X" + utf16(message).substr(20);
        // The caret sits at 5 while the range ends at 20, so the writer should refuse.
        webWriter()(*field, {0, 20}, u"X", expect, [written](Written w) { *written = w; });
        pump(10.0, [&] { return written->has_value(); });
        const auto now = TypeAssistField::read(true);
        const std::string holds = now ? utf8(now->text) : std::string();
        // The write counts as refused when there is no report, or when the report carries no
        // route.
        const bool refused = !(*written && (*written)->route());
        if (refused && holds == message) {
            std::cout << "PASS webbox/control: a range that does not end at the cursor was refused and nothing typed"
                      << std::endl;
            // The control's pass is combined with `ok`, so the run passes only when every case
            // also passed.
            result = ok;
        } else {
            std::cout << "FAIL webbox/control: wrote " << described(*written) << "; the box holds " << debugForm(holds)
                      << std::endl;
        }
    }
    platform::Files::removeTree(folder);
    return result;
}

}  // namespace murmelo
