// "--import-zidor": the command-line import, which prints what it read and what it would change.
#include "dictionary/ZidorImport.h"

#include "account/NorvanePro.h"
#include "core/Stats.h"
#include "format/Formatter.h"
#include "platform/Files.h"

#include <algorithm>
#include <ostream>

namespace murmelo {

int ZidorImport::commandLine(const std::vector<std::string>& arguments, std::ostream& out) {
    // The dry-run switch is matched only as the exact string "--dry-run", anywhere in the list;
    // every other argument is ignored.
    const bool dryRun = std::find(arguments.begin(), arguments.end(), "--dry-run") != arguments.end();
    const std::string store = defaultStore();
    if (!storeExists(store)) {
        out << "No Zidor Flow store at " << store << " — nothing to import." << std::endl;
        return 1;
    }
    // A store that exists but cannot be read fully also returns 1, so the exit code alone does not
    // tell a busy store from a missing one.
    const auto harvest = read(store);
    if (!harvest) {
        out << "Could not read the Zidor store. It is 4.6 GB and may be busy; try again." << std::endl;
        return 1;
    }
    FormatterConfig config = Formatter::load();
    // The sizes are taken before the merge because merge changes config in place; taken
    // afterwards, the "had" line would show the merged counts.
    const size_t hadSubs = config.substitutions.size(), hadWords = config.vocabulary.size();
    const auto base = AccountDictionarySync::loadBase();
    // This merge works on a loaded copy only to build the report, and nothing is saved from it;
    // the write further down merges again.
    const MergeResult r = merge(*harvest, config, base);

    out << "read " << harvest->substitutions.size() << " substitutions (" << harvest->snippets << " snippets, "
        << harvest->mentions << " mentions) and " << harvest->vocabulary.size() << " vocabulary words from "
        << harvest->source << "\n";
    if (harvest->dropped.empty()) {
        out << "  nothing dropped\n";
    } else {
        out << "  DROPPED " << harvest->dropped.size() << ", each with a reason:\n";
        for (const auto& d : harvest->dropped) out << "    " << d.entry << " — " << d.reason << "\n";
    }
    if (harvest->usedImmutableFallback)
        out << "  (read without locking, so edits made in the last few minutes may be missing)\n";
    out << "  had " << hadSubs << " substitutions, " << hadWords << " vocabulary\n";
    out << "  adding " << r.added << " substitutions, " << r.vocab << " vocabulary words (existing entries kept)\n";
    out << "  removing " << r.removed.size() << " entries Zidor Flow has deleted" << (r.removed.empty() ? "" : ":") << "\n";
    for (const auto& line : r.removed) out << "    " << line << "\n";
    // declined holds the entries the person removed locally, which merge leaves out.
    if (!config.declined.empty()) out << "  " << config.declined.size() << " entries you deleted in Murmelo stay deleted\n";

    // A dry run stops before the account check, so it returns 0 even on a Mac that shares its
    // dictionary.
    if (dryRun) {
        out << "DRY RUN: nothing written. Re-run without --dry-run to apply." << std::endl;
        return 0;
    }
    const auto token = NorvanePro::syncToken();
    // Either a non-empty sync token or an existing base file counts as sharing. A token that is
    // present but empty counts only if the base file exists.
    if ((token && !token->empty()) || platform::Files::exists(AccountDictionarySync::baseURL())) {
        out << "This Mac shares its dictionary with an Norvane account, which syncs before any import.\n"
            << "Use Import from Zidor Flow in Murmelo's Settings, or leave Keep my dictionary in step\n"
            << "with Zidor Flow on; nothing was written." << std::endl;
        return 2;
    }
    // Merged again inside the locked load-change-save, so an edit made since the load is kept.
    Formatter::update([&](FormatterConfig& now) { merge(*harvest, now, base); });
    Stats::record("dictionary.imported");
    out << "wrote " << Formatter::configURL() << std::endl;
    return 0;
}

}  // namespace murmelo
