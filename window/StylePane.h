#pragma once
// The Style pane: for each kind of app the person writes into, the tone its delivered text is
// punctuated and cased with, the apps that kind holds, and a way to put another app into it; a fifth
// tab shows the settings pane's Style section. The pane keeps nothing of its own: it reads the main
// window's store on every redraw and writes the formatting configuration through that store.
//
// The logic (which tab is chosen, the icon row, the cards' samples and selection, assignment and
// tone choice) is plain members the tests call; the widgets only draw it. Main thread only.
#include "format/FormatterConfig.h"
#include "format/Style.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace murmelo {

class MurmeloStore;
class SettingsPane;

class StylePane : public QWidget {
public:
    StylePane(std::shared_ptr<MurmeloStore> store, bool dark = false, QWidget* parent = nullptr);
    ~StylePane() override;

    // ---- what each redraw shows, from the configuration ----
    // The surface's built-in apps that are installed, in their order, at most four.
    static std::vector<std::string> shownFaces(StyleSurface surface);
    // The apps the person put into the surface: exact surface value, built-in apps of the surface
    // (ignoring case) left out, sorted ascending, at most three.
    static std::vector<std::string> assignedHere(const FormatterConfig& config, StyleSurface surface);
    struct RowIcon {
        std::string bundleID;
        bool assigned = false;  // put here by the person (accent ring) rather than built in
        std::string tooltip;
    };
    // The icon row: the faces then the person's apps, each only when it has an icon.
    static std::vector<RowIcon> icons(const FormatterConfig& config, StyleSurface surface);
    static std::string addTooltip(StyleSurface surface);
    // The card's tooltip for a tone.
    static std::string cardTooltip(StyleTone tone);
    static bool formalNoteShown(const FormatterConfig& config, StyleSurface surface);
    static constexpr const char* promise =
        "Style changes punctuation and capitalization only. It never changes, adds or removes a word, and it runs "
        "entirely on this Mac.";
    static constexpr const char* formalNote =
        "Formal is what Murmelo already does, so this surface is unchanged until you pick something else.";

    // ---- actions ----
    void selectSurface(StyleSurface surface);  // a surface tab
    void selectCleanup();                      // "Polish and rules"
    // Stores the tone for the shown surface (even when already chosen), saves, records "style.changed"
    // and posts "murmelo.configChanged".
    void chooseTone(StyleTone tone);
    // The open panel for an application bundle; the chosen app is put into the shown surface.
    void assignApplication();

    // ---- what is drawn now ----
    StyleSurface surface() const;
    bool cleanup() const;
    // The embedded settings section while "Polish and rules" is shown.
    SettingsPane* cleanupPointer() const { return cleanupPane_; }
    QWidget* content() const { return content_; }

    // ---- the sample mock-ups, each taking the sentence ----
    static QWidget* sample(StyleSurface surface, const std::string& sentence, bool dark);
    static QWidget* chatBubble(const std::string& sentence, bool dark);
    static QWidget* workMessage(const std::string& sentence, bool dark);
    static QWidget* emailMessage(const std::string& sentence, bool dark);
    static QWidget* plainText(const std::string& sentence, bool dark);
    static QWidget* avatar(double size, bool rounded, bool dark);

    // The pane drawn whole at `width` points and 2 pixels a point, on its own ground.
    static QImage render(std::shared_ptr<MurmeloStore> store, bool dark, double width = 980);

protected:
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void redraw();
    void redrawLater();
    QWidget* tabs();
    QWidget* tab(const std::string& title, bool selected, std::function<void()> action);
    QWidget* banner();
    QWidget* iconRow();
    QWidget* cards();
    QWidget* card(StyleTone tone);
    QWidget* footnote();

    std::shared_ptr<MurmeloStore> store_;
    bool dark_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    SettingsPane* cleanupPane_ = nullptr;
    uint64_t observer_ = 0;
    bool posted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
