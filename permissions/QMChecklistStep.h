#pragma once
// One extra checklist row a host may add beside the permissions (this app adds none).
#include <functional>
#include <string>

namespace murmelo {

// One extra checklist row that is not a privacy permission; its id shares the permissions' key space.
struct QMChecklistStep {
    QMChecklistStep(std::string id, std::string title, std::string benefit, std::string symbol, std::string buttonLabel,
                    std::string outline = "FINISH IN SYSTEM SETTINGS", bool isOptional = false,
                    std::function<bool()> isDone = {}, std::function<void()> start = {});
    std::string id;
    std::string title;
    std::string benefit;
    std::string symbol;
    std::string buttonLabel;
    std::string outline;
    bool isOptional;
    std::function<bool()> isDone;  // read on every refresh
    std::function<void()> start;   // run when the row's button is pressed
};

}  // namespace murmelo
