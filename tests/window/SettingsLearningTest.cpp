// The Dictionary pane's learning group: the Zidor Flow switch with its note and import status line
// (shown only while following and installed, following each new check), and learn-from-corrections.
#include "window/SettingsPane.h"

#include "core/Prefs.h"
#include "dictionary/ZidorImport.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/window/WindowFixture.h"
#include "tests/window/PaneLookup.h"
#include "window/DictionaryPane.h"
#include "window/MurmeloStore.h"
#include "window/MurmeloWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>

#include <fstream>

namespace murmelo::test {
namespace {

class Learning : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            MurmeloWindow::configChanged, [this](const platform::Notification&) { ++configPosts_; });
        store_ = MurmeloStore::make();
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(token_);
        WindowTest::TearDown();
    }
    std::unique_ptr<SettingsPane> pane() {
        auto p = std::make_unique<SettingsPane>(*store_, SettingsPane::Section::dictionary, false);
        p->resize(700, 600);
        p->show();
        QApplication::processEvents();
        return p;
    }
    static void installZidor() {
        const std::string db = ZidorImport::defaultStore();
        platform::Files::makeDirs(platform::Paths::parent(db));
        std::ofstream(db) << "not really a database";
        ASSERT_TRUE(ZidorImport::storeExists());
    }
    std::shared_ptr<MurmeloStore> store_;
    uint64_t token_ = 0;
    int configPosts_ = 0;
};

TEST_F(Learning, WithoutZidorFlowThereIsNothingToFollowButTheSwitchStillStores) {
    ZidorImport::record({kNow - 600, 3, 0, 0, true, std::nullopt});
    auto p = pane();
    EXPECT_EQ(label(*p, "zidorNote"), "Zidor Flow is not installed on this Mac, so there is nothing to follow.");
    EXPECT_EQ(shown(*p, "zidorStatus"), nullptr);
    auto* follow = shown<QCheckBox>(*p, "switch:Keep my dictionary in step with Zidor Flow");
    ASSERT_NE(follow, nullptr);
    EXPECT_TRUE(follow->isChecked());
    follow->setChecked(false);
    EXPECT_FALSE(Prefs::syncZidorDictionary());
    EXPECT_EQ(configPosts_, 1);
}

TEST_F(Learning, TheStatusLineFollowsTheSwitchAndEachNewCheck) {
    installZidor();
    const ZidorImport::CheckReport first{kNow - 3600, 3, 0, 0, true, std::nullopt};
    ZidorImport::record(first);
    auto p = pane();
    EXPECT_EQ(label(*p, "zidorNote").rfind("When Murmelo starts and every 30 minutes", 0), 0u);
    EXPECT_EQ(label(*p, "zidorStatus"), *ZidorImport::statusLine(first, kNow));
    p->setSyncZidor(false);
    drain();
    EXPECT_EQ(shown(*p, "zidorStatus"), nullptr) << "hidden while not following, though a check was recorded";
    p->setSyncZidor(true);
    drain();
    EXPECT_EQ(label(*p, "zidorStatus"), *ZidorImport::statusLine(first, kNow));

    const ZidorImport::CheckReport second{kNow - 60, 0, 0, 0, false, std::nullopt};
    ZidorImport::record(second);
    platform::NotificationCenter::defaultCenter().post(ZidorImport::checked);
    drain();
    EXPECT_EQ(label(*p, "zidorStatus"), *ZidorImport::statusLine(second, kNow));
    EXPECT_GE(p->mirrors().zidorTick, 1);
}

TEST_F(Learning, LearningFromCorrectionsIsStoredAndAnnounced) {
    auto p = pane();
    auto* learn = shown<QCheckBox>(*p, "switch:Learn from my corrections");
    ASSERT_NE(learn, nullptr);
    EXPECT_TRUE(learn->isChecked());
    learn->setChecked(false);
    EXPECT_FALSE(Prefs::autoAddToDictionary());
    EXPECT_EQ(configPosts_, 1);
    p->setAutoAddToDictionary(false);  // the value already shown: nothing
    EXPECT_EQ(configPosts_, 1);
}

TEST_F(Learning, TheDictionaryPaneEmbedsTheGroupThroughItsHook) {
    DictionaryPane::learningSection = [](std::shared_ptr<MurmeloStore> store, bool dark) -> QWidget* {
        return new SettingsPane(*store, SettingsPane::Section::dictionary, dark);
    };
    DictionaryPane pane(store_);
    pane.resize(900, 700);
    pane.show();
    store_->dictionaryLearning.set(true);
    QApplication::processEvents();
    EXPECT_NE(shown<QCheckBox>(pane, "switch:Learn from my corrections"), nullptr);
    DictionaryPane::learningSection = nullptr;
}

}  // namespace
}  // namespace murmelo::test
