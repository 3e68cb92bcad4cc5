// The icon store's copies: their sizes, their type, fresh names, and pictures it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Bitmap.h"
#include "BootMapping.h"
#include "DockFixture.h"
#include "Entry.h"
#include "Node.h"
#include "NodeInfo.h"
#include "Path.h"
#include "Pictures.h"
#include "TranslationUtils.h"
#include "dock/SettingsFile.h"

namespace {

// Stores pictures as icon files and reads the results back through the translation kit, the file's
// type and its raw bytes. A test asks for a fresh name first and then stores under it, as the
// store takes the destination from its caller. The remaining tests cover what must not happen: a
// file left behind by a refused picture, an existing file written over, or a name given out twice.
class IconStoreTest : public DockFixture {};

TEST_F(IconStoreTest, CopiesAre96WideWithTheHeightInProportion) {
    // The heights follow 96 * (height - 1) / (width - 1), cut to a whole number: 640 by 480 gives
    // 96 * 479 / 639 = 71.96, so 71, and 200 by 100 gives 96 * 99 / 199 = 47.76, so 47.
    const struct {
        int32 width, height;
        int32 storedWidth, storedHeight;
    } cases[] = {{128, 128, 96, 96},
                 {32, 32, 96, 96},
                 {640, 480, 96, 71},
                 {200, 100, 96, 47},
                 {100, 200, 96, 192}};
    for (const auto& c : cases) {
        std::string picture = WriteFilledPng(Files(), "p.png", c.width, c.height, 0x208040);
        BString stored = IconStore::NewName();
        ASSERT_EQ(IconStore::Store(picture.c_str(), stored.String()), B_OK);
        BBitmap* copy = BTranslationUtils::GetBitmap(stored.String());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->PixelWidth(), c.storedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(copy->PixelHeight(), c.storedHeight) << c.width << "x" << c.height;
        // The mask drops the alpha byte, so only the colour is compared.
        EXPECT_EQ(copy->PixelAt(10, 10) & 0xffffff, 0x208040u);
        delete copy;
        BNode node(stored.String());
        char type[256] = "";
        BNodeInfo(&node).GetType(type);
        EXPECT_STREQ(type, "image/x-be-bitmap");
        // The file is our own format, whatever the picture was.
        std::ifstream in(ToHostPath(stored.String()), std::ios::binary);
        char magic[4];
        in.read(magic, 4);
        // The four bytes have no terminating zero, so the length is passed along.
        EXPECT_EQ(std::string(magic, 4), "bits");
    }
}

TEST_F(IconStoreTest, TheFirstStoreMakesTheFolderAndTransparencyIsKept) {
    EXPECT_FALSE(BEntry(SettingsFile::Folder().String()).Exists());
    // At 96 pixels the source already has the stored size, so the corner and the centre can be
    // compared without any scaling between them.
    std::string picture = WriteDiscPng(Files(), "disc.png", 96, 0xff0000);
    BString stored = IconStore::NewName();
    ASSERT_EQ(IconStore::Store(picture.c_str(), stored.String()), B_OK);
    BBitmap* copy = BTranslationUtils::GetBitmap(stored.String());
    ASSERT_NE(copy, nullptr);
    // Alpha is the top byte of a pixel: 0 outside the disc, and 0xff in front of the red at its
    // centre.
    EXPECT_EQ(copy->PixelAt(0, 0) >> 24, 0u) << "the corner stays see-through";
    EXPECT_EQ(copy->PixelAt(48, 48), 0xffff0000u);
    delete copy;
}

TEST_F(IconStoreTest, PicturesThatCannotBeStoredLeaveNoFile) {
    std::ofstream(Files() + "/notes.txt") << "not a picture\n";
    // Besides a text file and a missing one, these are sizes without a usable copy. A width of 1
    // leaves no proportion to work with, a height of 1 scales to 0, and 1000 by 5 gives 96 * 4 /
    // 999 = 0.38, which is cut to 0.
    const std::string refused[] = {Files() + "/notes.txt", Files() + "/missing.png",
                                   WriteFilledPng(Files(), "line.png", 1, 40, 0x808080),
                                   WriteFilledPng(Files(), "row.png", 40, 1, 0x808080),
                                   WriteFilledPng(Files(), "band.png", 1000, 5, 0x808080)};
    for (const std::string& picture : refused) {
        BString stored = IconStore::NewName();
        EXPECT_NE(IconStore::Store(picture.c_str(), stored.String()), B_OK) << picture;
        EXPECT_FALSE(BEntry(stored.String()).Exists()) << picture;
    }
}

TEST_F(IconStoreTest, AStoreThatCannotWriteSaysSo) {
    std::string picture = WriteFilledPng(Files(), "p.png", 64, 64, 0x808080);
    // The destination's folder is a file: nothing can be written there.
    std::ofstream(Files() + "/not-a-folder") << "x";
    std::string destination = ToPlatformPath((Files() + "/not-a-folder/123").c_str());
    EXPECT_NE(IconStore::Store(picture.c_str(), destination.c_str()), B_OK);
    // A name that exists already is never written over.
    std::ofstream(Files() + "/taken") << "someone's";
    // Checking the result is not enough: the content is read back below to show that the refusal
    // came before any write.
    EXPECT_NE(IconStore::Store(picture.c_str(), (Files() + "/taken").c_str()), B_OK);
    std::ifstream in(Files() + "/taken");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "someone's");
}

TEST_F(IconStoreTest, NamesAreFreshDecimalNumbersInTheStore) {
    std::filesystem::create_directories(ToHostPath(SettingsFile::Folder().String()));
    std::set<std::string> seen;
    // Nothing is stored in this loop, so the names cannot differ merely because earlier files are
    // in the way.
    for (int i = 0; i < 200; i++) {
        BString name = IconStore::NewName();
        BPath path(name.String());
        BPath folder;
        path.GetParent(&folder);
        EXPECT_STREQ(folder.Path(), SettingsFile::Folder().String());
        std::string leaf = path.Leaf();
        EXPECT_EQ(leaf.find_first_not_of("0123456789"), std::string::npos) << leaf;
        EXPECT_LT(std::stoll(leaf), 1000000000LL);
        // Leading zeros are ruled out, so a number has just one spelling; "0" itself is allowed.
        EXPECT_TRUE(leaf == "0" || leaf[0] != '0');
        // Names reserved but not yet stored are never handed out twice.
        EXPECT_TRUE(seen.insert(leaf).second) << leaf;
        EXPECT_FALSE(BEntry(name.String()).Exists());
    }
}

// The lookup is case-sensitive and gives 0 for a type it does not know. Codes have four
// characters, hence the space that fills up "PNG ".
TEST_F(IconStoreTest, TypeCodesAreFoundByExactMime) {
    EXPECT_EQ(mime2type("image/x-be-bitmap"), FourCC("bits"));
    EXPECT_EQ(mime2type("image/png"), FourCC("PNG "));
    EXPECT_EQ(mime2type("IMAGE/PNG"), 0u);
    EXPECT_EQ(mime2type("text/plain"), 0u);
}

} // namespace
