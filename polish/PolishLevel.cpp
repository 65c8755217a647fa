/*
 * Maps each polish level to the fixed texts the settings show: a long title, a short title, a
 * one-line description, and one dictation as that level would give it.
 */
#include "polish/PolishLevel.h"

namespace murmelo {

std::string_view title(PolishLevel level) {
    switch (level) {
        case PolishLevel::everyWord: return "Every word";
        case PolishLevel::light: return "Light polish";
        case PolishLevel::full: return "Full polish";
    }
    // Reached only for a value outside the three cases, which gives an empty view.
    return {};
}

std::string_view shortTitle(PolishLevel level) {
    switch (level) {
        case PolishLevel::everyWord: return "Every word";
        case PolishLevel::light: return "Light";
        case PolishLevel::full: return "Full";
    }
    return {};
}

std::string_view detailText(PolishLevel level) {
    switch (level) {
        case PolishLevel::everyWord: return "Types exactly what you said.";
        case PolishLevel::light: return "Keeps your words. Takes out ums and false starts, and fixes grammar.";
        case PolishLevel::full: return "Says what you meant in fewer words. Keeps every fact and request.";
    }
    return {};
}

// The three samples are the same dictation: spoken with fillers and a corrected day, then cleaned
// with the correction applied, then cut down to the request alone.
std::string_view sample(PolishLevel level) {
    switch (level) {
        case PolishLevel::everyWord:
            return "so um can you send the, send the deck to Kelo by Thursday, I mean Friday, I think Friday works";
        case PolishLevel::light: return "Can you send the deck to Kelo by Friday? I think Friday works.";
        case PolishLevel::full: return "Can you send Kelo the deck by Friday?";
    }
    return {};
}

}  // namespace murmelo
