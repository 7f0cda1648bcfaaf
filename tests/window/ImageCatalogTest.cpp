// Opening a disk image for the database list: what the examiner is told when the file is
// no image this build can read.
#include "ImageCatalog.h"

#include "CacheWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::test {
namespace {

TEST(ImageCatalog, AFileThatIsNoReadableImageIsRefusedWithItsReasonAndName) {
    TScratchDir dir;
    WriteFile(dir / "leer.E01", {});
    WriteFile(dir / "nullen.dd", Bytes(64 * 1024, 0));
    for (const char* name : {"leer.E01", "nullen.dd", "fehlt.vhdx"}) {
        const std::string given = (dir / name).string();
        std::string why;
        EXPECT_EQ(TImageCatalog::Open(dir / name, given, why), nullptr) << name;
        ASSERT_FALSE(why.empty()) << name;
        const TUiMessage box = ImageUnreadableMessage(why, given);
        EXPECT_EQ(box.Icon, TMessageIcon::Critical);
        EXPECT_EQ(box.Caption, "Abbild öffnen");
        EXPECT_EQ(box.Buttons, TMessageButtons::Ok);
        // The reason and the file on lines of their own, after the one sentence.
        EXPECT_EQ(box.Text, "Das Abbild kann nicht gelesen werden:\n" + why + "\n" + given) << name;
    }
}

} // namespace
} // namespace orv::test
