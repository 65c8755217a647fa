#pragma once
// The settings card for the polish level of each kind of place: the intro line, one row per place with
// its app icons, level control, what the level does and a sample, lines offering Every word for an app
// or site the person keeps undoing, the line saying where Light and Full run, and the line that Undo
// always gives the words back. Everything is read afresh on each redraw; the only thing written is the
// polish plan in the store's formatting configuration. Main thread only.
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "polish/PolishLevel.h"
#include "polish/PolishPlace.h"
#include "polishsettings/PolishStore.h"

class QLabel;
class QPushButton;

namespace murmelo {

class PolishSegments;

class PolishCard : public QWidget {
public:
    using Suggestion = std::pair<std::string, PolishPlace>;

    static constexpr double itemSpacing = 14;
    static constexpr double rowSpacing = 7;
    static constexpr double facesWidth = 62;
    static constexpr double faceSide = 24;
    static constexpr double faceOverlap = 6;

    static constexpr const char* intro = "How much Murmelo polishes what you said, by where you are writing.";
    static constexpr const char* reassurance =
        "Your words are never lost. After a polish, Undo puts back exactly what you said, and the \u2022\u2022\u2022 "
        "menu beside any dictation shows it.";
    static constexpr const char* routeSeats =
        "Light and Full use your own AI plans. An answer that is late, or changes a name, a number or what you "
        "meant, is dropped and your words arrive as you said them.";
    static constexpr const char* routeKey =
        "Light and Full use your own key, below. An answer that is late, or changes a name, a number or what you "
        "meant, is dropped and your words arrive as you said them.";
    static constexpr const char* routeNone =
        "Sign in to your Norvane account in Settings, or add your own key below, and Light and Full use it. Until "
        "then they take out ums and fix capitals on this Mac.";

    // Shown instead of the learned suggestions when set (the main window's render of its panes).
    static std::optional<std::vector<Suggestion>> fixtureSuggestions;

    explicit PolishCard(PolishStore store = PolishStore::window(), bool dark = false, QWidget* parent = nullptr);
    ~PolishCard() override;

    const PolishStore& store() const { return store_; }
    int tick() const { return tick_; }
    bool served() const { return served_; }
    bool dark() const { return dark_; }

    // What the last redraw shows, for the settings pane's tests.
    struct Row {
        PolishPlace place;
        PolishLevel level;
        std::vector<std::string> faces;  // the installed apps whose icons show, at most three
        std::vector<std::string> asks;   // suggestion keys
        std::vector<std::string> askLines;
        std::vector<QPushButton*> askButtons;
        PolishSegments* segments = nullptr;
        QWidget* facesFrame = nullptr;
        bool dividerAfter = false;
    };
    const std::vector<Row>& rows() const { return rows_; }
    // The route line as the last redraw wrote it.
    const std::string& routeLine() const { return routeLine_; }
    const std::vector<Suggestion>& suggestions() const { return suggestions_; }
    QWidget* content() const { return content_; }
    // Draws again from the store, the link state and the undo history.
    void redraw();
    // The name a suggestion line gives a key: the host as stored, else the app's display name.
    static std::string askName(const std::string& key);

private:
    QLabel* small(const std::string& text, QWidget* parent) const;
    QWidget* faces(PolishPlace place, Row& row, QWidget* parent) const;
    std::string route() const;
    QWidget* row(PolishPlace place, const std::vector<std::string>& asks, Row& out, QWidget* parent);
    void setLevel(PolishLevel level, PolishPlace place);
    void takeSuggestion(const std::string& key);

    PolishStore store_;
    bool dark_;
    int tick_ = 0;
    bool served_ = false;
    PolishStore::Token storeToken_ = 0;
    uint64_t seatsToken_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QWidget* content_ = nullptr;
    std::vector<Row> rows_;
    std::vector<Suggestion> suggestions_;
    std::string routeLine_;
};

}  // namespace murmelo
