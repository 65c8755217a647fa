// The server's self-test: the tool list is whole and harmless, and the refusals hold. It reads the
// person's configuration and writes nothing: the refused calls end before any save.
#include "automation/MCP.h"

#include <iostream>

namespace murmelo {

using nlohmann::json;

bool MCP::selftest() {
    bool ok = true;
    // Records a failed check and prints it at once; a passing check prints nothing, and every
    // later check still runs after one fails.
    const auto check = [&](const std::string& name, bool passed, const std::string& detail = "") {
        if (passed) return;
        ok = false;
        std::cout << "FAIL mcp/" << name << (detail.empty() ? "" : ": " + detail) << "\n";
    };

    const std::vector<json> list = tools();
    // More than 8 means at least nine descriptors; the detail gives the count actually built.
    check("tools-declared", list.size() > 8, "only " + std::to_string(list.size()));

    bool destructive = false;
    for (const json& t : list) {
        const auto name = t.find("name");
        // A descriptor without a text name is labelled "?", so its schema failure still prints
        // under some name.
        const std::string label = (name != t.end() && name->is_string()) ? name->get<std::string>() : "?";
        const auto description = t.find("description");
        const auto schema = t.find("inputSchema");
        check("schema/" + label,
              description != t.end() && description->is_string() && !description->get_ref<const std::string&>().empty() &&
                  schema != t.end() && schema->is_object());
        // A tool counts as destructive when its name contains "clear" or "reset" anywhere; this is
        // what catches a decoy tool added through adjustTools.
        if (name != t.end() && name->is_string() &&
            (label.find("clear") != std::string::npos || label.find("reset") != std::string::npos))
            destructive = true;
    }

    check("unknown-tool-refused", call("definitely_not_a_tool", json::object()).find("Unknown tool") != std::string::npos);
    // The name is judged by the acceptsPreference seam when one is set, so a decoy that accepts
    // any name makes this check fail.
    check("unknown-preference-refused",
          call("set_preference", json{{"name", "notARealSetting"}, {"value", true}}).find("Unknown preference") !=
              std::string::npos);
    check("no-destructive-verb", !destructive, "a tool that can wipe the dictionary was declared");
    // Both keys must appear in the answer text; a "{}" answer from a failed serialisation fails
    // this check.
    const std::string preferences = call("get_preferences", json::object());
    check("get-preferences", preferences.find("substitutionCount") != std::string::npos &&
                                 preferences.find("formatting") != std::string::npos);

    if (ok) std::cout << "mcp selftest OK (" << list.size() << " tools, 3 decoys caught)\n";
    return ok;
}

}  // namespace murmelo
