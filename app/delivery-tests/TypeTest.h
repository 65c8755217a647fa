#pragma once
// The delivery tests: keystroke typing proved in our own text view (no permission needed), end to end
// from the microphone or a recording through the engine and the formatter, into another application
// through the system-wide key stream, and into a rich web text box by typing assistance's writer. They
// share the event pump, the debug form of FAIL lines and the load verdict that reports a red result on
// an overloaded machine as NOT MEASURED.
#include "delivery/TypeAssistField.h"
#include "platform/FocusedField.h"
#include "speech/DictationSource.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class TypeTest {
public:
    // The in-process texts, in order (54, 26, 270 and 39 characters).
    static const std::vector<std::string>& cases();
    // The in-process test; true when every case and the negative control passed.
    static bool run();

    // The event pump: until `seconds` have passed on the Clock or `until` holds, main-loop steps of at
    // most 10 ms. The deadline is tested before the condition.
    static void pump(double seconds, const std::function<bool()>& until = nullptr);
    // A text between straight double quotes, quotes, backslashes and control characters escaped.
    static std::string debugForm(const std::string& text);

    class Verdict {
    public:
        enum class Kind { fail, notMeasured, pass };
        static Verdict failing(std::string reason = {}) { return {Kind::fail, std::move(reason)}; }
        static Verdict notMeasuredBecause(std::string reason) { return {Kind::notMeasured, std::move(reason)}; }
        static Verdict passing() { return {Kind::pass, {}}; }
        // The cases with empty texts, for comparing against.
        static const Verdict fail;
        static const Verdict notMeasured;
        static const Verdict pass;

        Kind kind() const { return kind_; }
        const std::string& reason() const { return reason_; }
        // Equal when the cases are equal; the texts are not compared.
        bool operator==(const Verdict& other) const { return kind_ == other.kind_; }
        // The end-to-end result line(s) for this verdict, `what` naming what went wrong.
        std::string line(const std::string& what) const;

    private:
        Verdict(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
        Kind kind_;
        std::string reason_;
    };

    struct Load {
        // The one-minute load average; 0 when the system gives none.
        static double average();
        // Active processor cores.
        static int cores();
    };

    static Verdict verdict(bool transcribedSomething, bool typedMatches, double load, int cores);
    // The rule that says when a machine is quiet enough for a red result to count (load < cores). A
    // seam for the battery's decoy; `standardQuiet` puts it back.
    static std::function<bool(double load, int cores)>& quietRule();
    static bool standardQuiet(double load, int cores);
    static bool verdictSelftest();

    // End to end: listen to `source` for `seconds`, format, type into our own view, compare.
    static bool runEndToEnd(double seconds, const DictationSource& source = DictationSource::microphone());
    // The same, answering the verdict itself (the verb tells NOT MEASURED apart by its status).
    static Verdict endToEndVerdict(double seconds, const DictationSource& source);
    // The listening time of "--e2e": the number right after the verb, else (missing, not a number,
    // negative, not finite) 8 s; and the source ("--from" and a path, else the microphone).
    static double endToEndSeconds(const std::vector<std::string>& arguments, size_t position);
    static DictationSource endToEndSource(const std::vector<std::string>& arguments);

    // Into TextEdit through the system-wide key stream.
    static bool runCrossApp();
    static const std::vector<std::string>& crossAppTexts();
    static std::string crossAppDocument();
    // The focused element's "AXValue" of that application (2 s messaging timeout); none on any failure.
    static std::optional<std::string> focusedText(pid_t pid);
    static void setFocusedText(pid_t pid, const std::string& text);

    // Typing assistance's typed writer against a web text box in Chrome.
    static bool runWebBox();
    struct WebCase {
        std::string name;
        std::string text;
        int selStart = 0;
        int selEnd = 0;
    };
    static const std::vector<WebCase>& webCases();
    static std::string webPage(const WebCase& c);
    static std::string webControlPage();
    static std::string webFolder();
    // How the web box test writes: typing assistance's typed writer (caseFree off). A seam for decoys.
    using WebWriter = std::function<void(const TypeAssistField& field, platform::AX::Range range,
                                         const std::u16string& with, const std::u16string& expect,
                                         std::function<void(TypeAssistField::Written)> done)>;
    static WebWriter& webWriter();
    static void standardWebWriter(const TypeAssistField& field, platform::AX::Range range, const std::u16string& with,
                                  const std::u16string& expect, std::function<void(TypeAssistField::Written)> done);

    // The "--typetest" verb: "--crossapp" wins, then "--webbox", else the in-process run and its line.
    static int typetestVerb(const std::vector<std::string>& arguments);
    static int endToEndVerb(const std::vector<std::string>& arguments, size_t position);
};

}  // namespace murmelo
