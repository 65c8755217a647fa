#pragma once
// The settings card for app and site exceptions: single apps (by bundle identifier) and web sites (by
// host) with a polish level of their own. It lists them alphabetically with a level control and a
// remove button each, adds an app from a menu of apps the person dictated into or has open, and adds a
// typed web site. Only the plan's app entries change, through the polish preferences. Main thread only.
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QMMenuKit/ActionMenu.h"
#include "core/Brand.h"
#include "polish/PolishLevel.h"
#include "polishsettings/PolishStore.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace murmelo {

class PolishSegments;

// A borderless 32-point square holding a symbol; its whole square takes the click.
class SymbolButton : public QWidget {
public:
    SymbolButton(const std::string& symbol, const BrandColor& color, std::string tooltip, std::string accessibilityLabel,
                 std::function<void()> action, QWidget* parent = nullptr);
    const std::string& symbol() const { return symbol_; }
    void click();

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::string symbol_;
    std::function<void()> action_;
    bool pressed_ = false;
};

class PolishAppsCard : public QWidget {
public:
    static constexpr double itemSpacing = 10;
    static constexpr double fieldWidth = 210;
    static constexpr size_t recentLimit = 12;
    // The one well-known site both the field's placeholder and the note name.
    static constexpr const char* exampleDomain = "bbc.com";
    static constexpr const char* intro = "An app or web site here uses its own level, whatever kind of place it is.";
    static constexpr const char* none =
        "No exceptions. Right-click the pill while you are in an app and choose Polish here, or add one below.";
    static constexpr const char* notInstalled = "not installed on this Mac";

    explicit PolishAppsCard(PolishStore store = PolishStore::window(), bool dark = false, QWidget* parent = nullptr);
    ~PolishAppsCard() override;

    // The display name of a key: a host as it is, an app by its name.
    static std::string name(const std::string& key);

    const PolishStore& store() const { return store_; }
    const std::string& site() const { return site_; }
    const std::string& siteNote() const { return siteNote_; }
    bool dark() const { return dark_; }

    struct Row {
        std::string key;
        std::string name;
        bool host = false;
        std::string icon;  // "globe", "app" (its own icon) or "questionmark.app.dashed"
        bool missing = false;  // the "not installed on this Mac" line
        PolishLevel level = PolishLevel::light;
        PolishSegments* segments = nullptr;
        SymbolButton* remove = nullptr;
    };
    const std::vector<Row>& rows() const { return rows_; }
    bool showsNoExceptions() const { return noneShown_; }
    // The Add an app menu as the last redraw built it.
    const std::vector<QMMenuSection>& menuSections() const { return sections_; }
    QMActionMenu* menu() const { return menu_; }
    QLineEdit* siteField() const { return field_; }
    QPushButton* addSiteButton() const { return addSite_; }
    QWidget* content() const { return content_; }
    void redraw();

private:
    QWidget* row(const std::string& key, Row& out, QWidget* parent);
    void add(std::string key);
    void addSite();
    void write(std::optional<PolishLevel> level, std::string key);
    std::vector<QMMenuSection> sections();
    QMMenuSection items(const std::vector<std::string>& ids, std::optional<std::string> title);

    PolishStore store_;
    bool dark_;
    std::string site_;
    std::string siteNote_;
    PolishStore::Token storeToken_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QWidget* content_ = nullptr;
    std::vector<Row> rows_;
    bool noneShown_ = false;
    std::vector<QMMenuSection> sections_;
    QMActionMenu* menu_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* addSite_ = nullptr;
};

}  // namespace murmelo
