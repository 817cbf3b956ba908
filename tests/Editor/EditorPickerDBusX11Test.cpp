// A picker as a screen reader meets it over the AT-SPI bus: read by its label, its choice found in
// its text, following each new choice.
#include "EditorViewFixture.h"

#include "AtSpiReader.h"

#include <QComboBox>

namespace brevalto {
namespace {

TEST_F(EditorViewTest, AReaderFindsAPickerByItsLabelAndReadsItsChoice) {
    ASSERT_TRUE(AtSpiReader::startBus()) << "the AT-SPI bridge should be on";
    view->setPanel(EditorPanel::export_);
    settle();
    auto* format = find<QComboBox>(QStringLiteral("exportFormat"));
    ASSERT_EQ(format->currentText(), QStringLiteral("PNG"));

    AtSpiReader reader;
    ASSERT_TRUE(reader.connected());
    // The bridge registers the app with the registry once it is up; a reader finds it there.
    std::optional<AtSpiReader::Node> picker;
    ASSERT_TRUE(waitUntil([&] {
        for (const AtSpiReader::Node& app : reader.applications())
            if ((picker = reader.find(app, AtSpiReader::comboBoxRole, QStringLiteral("Format")))) return true;
        return false;
    }, 60000)) << "no picker named Format in the tree a reader walks";
    EXPECT_EQ(reader.text(*picker), QStringLiteral("PNG"));
    format->setCurrentIndex(format->findText(QStringLiteral("JPEG")));
    EXPECT_EQ(reader.text(*picker), QStringLiteral("JPEG"));
    EXPECT_EQ(reader.name(*picker), QStringLiteral("Format"));
}

}  // namespace
}  // namespace brevalto
