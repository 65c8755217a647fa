// The clip-sacred self-test: every check runs the real borrow and restore on a scratch pasteboard with a
// unique name, never on the person's clipboard. The control runs the same restore with its guard value
// taken after the person's copy, which is how the old restore behaved.
#include "delivery/PasteRestore.h"

#include <algorithm>
#include <iostream>

namespace murmelo {
namespace {

void copy(platform::Pasteboard& pb, const std::string& text) {
    pb.clearContents();
    pb.setString(text);
}

bool hasType(platform::Pasteboard& pb, const char* type) {
    const auto types = pb.types(0);
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

bool Injector::PasteRestore::selftest() {
    auto pb = platform::Pasteboard::withUniqueName();
    std::vector<std::string> failures;
    auto fail = [&](const char* reason) { failures.emplace_back(reason); };
    const std::string copied = "TEST: what he copied";

    // A paste gives the clipboard back.
    copy(*pb, copied);
    if (holdsProtected(*pb)) fail("a plain clipboard was treated as protected");
    if (auto r = begin("TEST: dictated words", pb)) {
        if (pb->string() != "TEST: dictated words") fail("the dictation did not go on the pasteboard");
        if (!hasType(*pb, platform::Pasteboard::typeTransient)) fail("our write is not marked transient");
        if (hasType(*pb, platform::Pasteboard::typeConcealed)) fail("our write is marked concealed");
        if (!r->restore() || pb->string() != copied) fail("the clipboard did not come back");
    } else {
        fail("a plain clipboard was treated as protected");
    }

    // A copy made right after the dictation stays; the unguarded restore would have clobbered it.
    copy(*pb, copied);
    if (auto r = begin("TEST: dictated words", pb)) {
        copy(*pb, "TEST: copied right after");
        if (r->restore() || pb->string() != "TEST: copied right after")
            fail("a copy made right after the dictation was replaced by the old clipboard");
        PasteRestore unguarded = *r;
        unguarded.ours = pb->changeCount();
        if (!unguarded.restore() || pb->string() != copied)
            fail("inert control: the unguarded restore did not clobber, so the decoy proves nothing");
    } else {
        fail("a plain clipboard was treated as protected (decoy)");
    }

    // Two dictations in a row share the clipboard saved by the first.
    copy(*pb, copied);
    if (auto first = begin("TEST: first dictation", pb)) {
        auto second = first->replaced("TEST: second dictation");
        if (!second) {
            fail("a second dictation was refused over our own text");
        } else {
            if (pb->string() != "TEST: second dictation") fail("the second dictation did not go on");
            if (first->restore() || pb->string() != "TEST: second dictation") fail("the first restore ran over the second dictation");
            if (!second->restore() || pb->string() != copied) fail("the clipboard did not come back after two dictations");
        }
    } else {
        fail("a plain clipboard was treated as protected");
    }

    // A copy made between two dictations is not written over.
    copy(*pb, copied);
    if (auto first = begin("TEST: first dictation", pb)) {
        copy(*pb, "TEST: copied between");
        if (first->replaced("TEST: second dictation") || pb->string() != "TEST: copied between")
            fail("a copy made between two dictations was replaced");
    } else {
        fail("a plain clipboard was treated as protected");
    }

    // A concealed item makes the dictation type instead: the pasteboard is left exactly as it was.
    pb->clearContents();
    pb->setString("TEST: concealed");
    pb->setData("", platform::Pasteboard::typeConcealed);
    const int64_t before = pb->changeCount();
    if (begin("TEST: dictated words", pb) || pb->changeCount() != before || pb->string() != "TEST: concealed")
        fail("a concealed clipboard item was replaced");

    pb->releaseGlobally();
    for (const auto& f : failures) std::cout << "FAIL clip-sacred: " << f << "\n";
    if (!failures.empty()) return false;
    std::cout << "PASS clip-sacred: the clipboard comes back after a paste; a copy made right after the dictation is kept "
                 "(the old restore's clobber reproduced); a concealed item makes the dictation type instead\n";
    return true;
}

}  // namespace murmelo
