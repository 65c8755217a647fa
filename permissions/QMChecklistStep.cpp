/*
 * The constructor moves each argument into its field; the header supplies the defaults for
 * outline, isOptional and both callbacks.
 */
#include "permissions/QMChecklistStep.h"

namespace murmelo {

// An omitted isDone or start is stored as an empty std::function, which throws
// std::bad_function_call if it is invoked.
QMChecklistStep::QMChecklistStep(std::string id, std::string title, std::string benefit, std::string symbol,
                                 std::string buttonLabel, std::string outline, bool isOptional,
                                 std::function<bool()> isDone, std::function<void()> start)
    : id(std::move(id)),
      title(std::move(title)),
      benefit(std::move(benefit)),
      symbol(std::move(symbol)),
      buttonLabel(std::move(buttonLabel)),
      outline(std::move(outline)),
      isOptional(isOptional),
      isDone(std::move(isDone)),
      start(std::move(start)) {}

}  // namespace murmelo
