/*
 * Loads small packs through PakFile and checks what becomes of the plug-ins inside them.
 * PluginPack does all the work in its constructor: it builds a pack from a map of path to bytes,
 * then loads it with a target folder. The tests then compare two views of the outcome, the entries
 * still in the pack and the files now on disk. Since loading happens during construction, a
 * LogCapture has to exist before the PluginPack whose messages it should hold.
 */
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

#include "EngineCore/LowLevel/Core/PakTestSupport.h"
#include "EngineCore/LowLevel/Core/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelTest;

namespace
{
// The version byte sits at offset 7, after a four-byte length of 3 and the three letters it
// counts, and the identifier fills offsets 8 to 11, lowest byte first.
Bytes GameFile(uint8_t iVersion, uint32_t iIdentifier)
{
    Bytes s;
    PutU32(s, 3);
    s += "NcX";
    s += (char)iVersion;
    PutU32(s, iIdentifier);
    return s + "rest of the game";
}

// Builds a pack of the files with the engine's builder and mounts it with a
// plug-in folder under the scratch tree.
class PluginPack
{
public:
    // bKeyed has to agree in three places: the build, the load and the file extension, .zpe for
    // keyed packs and .zpk for others. Failures here are EXPECTs because an ASSERT returns from
    // its function and cannot be used in a constructor; tests assert bLoaded instead.
    PluginPack(const std::map<std::string, Bytes>& aFiles, bool bKeyed = false)
    {
        {
            // The inner block destroys the builder before the pack it wrote is loaded.
            PakFile oBuilder;
            for (const auto& o : aFiles)
            {
                Buffer oData;
                oData.AddData((uint32)o.second.size(), o.second.data());
                EXPECT_TRUE(oBuilder.AddFile(String(o.first.c_str()), oData, false));
            }
            EXPECT_TRUE(oBuilder.BuildPakFile(String("plug"), String(oTree.Path().c_str()), bKeyed, true));
        }
        oTree.MakeFolder("target");
        sTarget = oTree.Path("target") + "/";
        sFolder = sTarget.c_str();
        // LoadPakFile changes both strings it gets by address. With Games/Ride.gam in the pack,
        // sGame goes in as "Games/" and comes out as "Ride", while sFolder goes in as the target
        // path and comes out as the plug-in folder, or empty.
        String sGame("Games/");
        bLoaded = oPak.LoadPakFile(String(oTree.Path(bKeyed ? "_plug.zpe" : "_plug.zpk").c_str()), bKeyed,
                                   &sGame, String("gam"), 0, &sFolder);
        sGameName = sGame.GetBuffer();
    }
    // The paths still in the pack.
    std::set<std::string> Remaining() const
    {
        std::set<std::string> a;
        for (uint32 i = 0; i < oPak.GetEntryCount(); i++) a.insert(oPak.GetEntryAt(i).sPath.GetBuffer());
        return a;
    }
    // Every file written under the target folder, relative to it.
    std::set<std::string> Written() const
    {
        // The walk starts at the scratch root, not at the target, so results begin with "target/"
        // and a file that landed beside the target would show up too. The pack itself lies in that
        // root and is taken out by name; erasing the name that is absent does nothing.
        std::set<std::string> a;
        for (const auto& e : std::filesystem::recursive_directory_iterator(oTree.Path()))
            if (e.is_regular_file()) a.insert(e.path().lexically_relative(oTree.Path()).generic_string());
        a.erase(std::string("_plug.zpk"));
        a.erase(std::string("_plug.zpe"));
        return a;
    }

    // Declared before oPak so that it is destroyed after it: the pack object is gone before its
    // scratch tree.
    TempTree oTree;
    std::string sTarget;
    String sFolder;
    std::string sGameName;
    PakFile oPak;
    bool bLoaded;
};

const char* const kManifest = "<manifest><name>Foo</name></manifest>\n";
} // namespace

// An accepted plug-in's files leave the pack; this platform's are written
// under the plug-in folder and the game's identifier; other platforms'
// files, static libraries and paths that would leave the folder are not.
TEST(PakPlugin, ExtractsThisPlatformsFiles)
{
    // Identifier 255 makes the plug-in root target/ff/Plugins/. Both escape paths would resolve to
    // target/escape.txt: three steps up from Foo, or four from Foo/x, pass Plugins and ff. FooBar
    // shares the letters of Foo but not its folder, so a prefix match without the closing slash
    // would wrongly take it along.
    const std::map<std::string, Bytes> aFiles = {
        {"Plugins/Foo/Manifest.xml", kManifest},
        {"Plugins/Foo/Contents/Palm/libfoo.so", "palm library"},
        {"Plugins/Foo/Contents/Windows/foo.dll", "windows library"},
        {"Plugins/Foo/libfoo.a", "archive"},
        {"Plugins/Foo/readme.txt", "readme"},
        {"Plugins/Foo/../../../escape.txt", "escape"},
        {"Plugins/Foo/x/../../../../escape.txt", "escape"},
        {"Plugins/FooBar/data.txt", "a sibling without a manifest"},
        {"Games/Ride.gam", GameFile(16, 255)},
        {"Resources/x", "x"},
    };
    LogCapture oLog;
    PluginPack oPack(aFiles);
    ASSERT_TRUE(oPack.bLoaded);
    EXPECT_EQ("Ride", oPack.sGameName);
    EXPECT_EQ(oPack.sTarget + "ff/Plugins/", oPack.sFolder.GetBuffer());
    EXPECT_EQ((std::set<std::string>{"target/ff/Plugins/Foo/Manifest.xml",
                                     "target/ff/Plugins/Foo/Contents/Palm/libfoo.so",
                                     "target/ff/Plugins/Foo/readme.txt"}),
              oPack.Written());
    EXPECT_EQ("palm library", oPack.oTree.Read("target/ff/Plugins/Foo/Contents/Palm/libfoo.so"));
    // Refused and skipped files of Foo are gone from the pack as well, although they were not
    // written.
    EXPECT_EQ((std::set<std::string>{"Plugins/FooBar/data.txt", "Games/Ride.gam", "Resources/x"}),
              oPack.Remaining());
    EXPECT_TRUE(oLog.Has('M', "Native plugin : Extract " + oPack.sTarget + "ff/Plugins/Foo/readme.txt"));
    // One refusal for each of the two escape paths; the Windows library and the archive are left
    // out without this message.
    size_t iRefused = 0;
    for (const LogLine& o : oLog.Lines()) iRefused += o.sText.find("Refused to extract") != std::string::npos;
    EXPECT_EQ(2u, iRefused);
}

// The game's identifier names a sub-folder only from game file version 16 on
// and for packs that are not keyed.
TEST(PakPlugin, GameIdentifierFolder)
{
    struct Case
    {
        Bytes sGame;
        bool bKeyed;
        const char* pFolder;
    };
    // The first case is the only one with a sub-folder, 0x1A2B written as lower-case hex. Each of
    // the next three changes one thing: version 15, identifier 0, or a keyed pack. The last game
    // file is three bytes long, too short to hold a version or an identifier, and the pack must
    // still load.
    const Case aCases[] = {
        {GameFile(16, 0x1A2B), false, "1a2b/"},
        {GameFile(15, 0x1A2B), false, ""},
        {GameFile(16, 0), false, ""},
        {GameFile(16, 0x1A2B), true, ""},
        {"NcX", false, ""},
    };
    for (const Case& c : aCases)
    {
        PluginPack oPack({{"Plugins/P/Manifest.xml", kManifest}, {"Games/G.gam", c.sGame}}, c.bKeyed);
        ASSERT_TRUE(oPack.bLoaded);
        EXPECT_EQ(oPack.sTarget + c.pFolder + "Plugins/", oPack.sFolder.GetBuffer());
        EXPECT_EQ(std::set<std::string>{"target/" + std::string(c.pFolder) + "Plugins/P/Manifest.xml"},
                  oPack.Written());
    }
}

// Manifests that are not whole plug-ins leave the pack as it is.
TEST(PakPlugin, InvalidManifestsExtractNothing)
{
    struct Case
    {
        const char* pManifestPath;
        Bytes sManifest;
        const char* pWarning;
    };
    // The first manifest has no end tag and the second is nothing but one. The third path starts
    // with "Plugins" and ends in "Manifest.xml" but has no slash between them, so no folder name
    // can be taken from it.
    const Case aCases[] = {
        {"Plugins/Foo/Manifest.xml", "<manifest><name>Foo</name>",
         "Plugin is invalid : cannot find manifest end marker"},
        {"Plugins/Foo/Manifest.xml", "</manifest>", "Plugin is invalid : cannot find manifest end marker"},
        {"PluginsManifest.xml", kManifest,
         "Native plugin : PluginsManifest.xml is not inside a plug-in folder"},
    };
    for (const Case& c : aCases)
    {
        LogCapture oLog;
        PluginPack oPack({{c.pManifestPath, c.sManifest}, {"Plugins/Foo/lib.so", "lib"}});
        ASSERT_TRUE(oPack.bLoaded);
        EXPECT_TRUE(oLog.Has('W', c.pWarning)) << c.pWarning;
        EXPECT_EQ((std::set<std::string>{c.pManifestPath, "Plugins/Foo/lib.so"}), oPack.Remaining());
        EXPECT_TRUE(oPack.Written().empty());
    }
}

// The signed block after the manifest: files it lists must be in the pack;
// the certificate cannot be validated here, which is warned about and lets
// the plug-in through.
TEST(PakPlugin, SignedBlocks)
{
    // Signed records name files by the CRC of the full path in the pack, not of the content.
    const uint32 iLibKey = Crc32::Compute("Plugins/Foo/lib.so");
    // Lays out one record: kind, number of keys, the keys, then the signature, preceded by its
    // length only if bLength is set. Manifests with a plain certificate tag are paired with
    // 128-byte signatures without a length, those with attributes on the tag with lengths. A
    // reader using the wrong form would lose its place before the next record.
    auto Record = [](uint32 iKind, std::vector<uint32> aKeys, const Bytes& sSignature, bool bLength)
    {
        Bytes s;
        PutU32(s, iKind);
        PutU32(s, (uint32)aKeys.size());
        for (uint32 k : aKeys) PutU32(s, k);
        if (bLength) PutU32(s, (uint32)sSignature.size());
        return s + sSignature;
    };
    auto Block = [](uint32 iCount, const Bytes& sRecords)
    {
        Bytes s;
        PutU32(s, iCount);
        return s + sRecords;
    };
    const Bytes sCertified = "<manifest><certificate>MIIB Cg AAAA</certificate></manifest>\n";
    const Bytes sAttributes = "<manifest><certificate type=\"x509\">MIIB</certificate></manifest>\n";
    const Bytes sPlain = kManifest;
    const Bytes sSignature(128, 'S');

    struct Case
    {
        const char* pName;
        Bytes sManifest;
        bool bAccepted;
        const char* pWarning;
    };
    // Damaged blocks do not refuse a plug-in; a listed key with no matching file does. "record
    // past the end" announces five records and holds one. "key count past the end" keeps eight
    // bytes, the kind and a count of 1, so key 7 is cut off and cannot count as missing. In the
    // second-record case the reader must step over an empty 12-byte record to reach key 7.
    const Case aCases[] = {
        {"listed file present, certificate refused",
         sCertified + Block(1, Record(12, {iLibKey}, sSignature, false)), true,
         "Failed to open plugin : cannot validate certificate."},
        {"listed file missing", sCertified + Block(1, Record(12, {iLibKey, 0x1234}, sSignature, false)),
         false, "Failed to open plugin : a signed file is missing"},
        {"attributes: signatures with lengths",
         sAttributes + Block(2, Record(3, {}, "ab", true) + Record(12, {iLibKey}, "signature", true)), true,
         "Certificate validation not supported in this version of the engine."},
        {"missing file in the second record",
         sAttributes + Block(2, Record(1, {}, "", true) + Record(12, {7}, "x", true)), false,
         "Failed to open plugin : a signed file is missing"},
        {"record past the end", sCertified + Block(5, Record(12, {iLibKey}, sSignature, false)), true,
         "Failed to open plugin : cannot validate certificate."},
        {"key count past the end", sCertified + Block(1, Record(12, {7}, "", false).substr(0, 8)), true,
         nullptr},
        {"no certificate", sPlain + Block(1, Record(12, {iLibKey}, sSignature, false)), true, nullptr},
    };
    for (const Case& c : aCases)
    {
        LogCapture oLog;
        PluginPack oPack({{"Plugins/Foo/Manifest.xml", c.sManifest}, {"Plugins/Foo/lib.so", "lib"}});
        ASSERT_TRUE(oPack.bLoaded) << c.pName;
        // It is all or nothing: an accepted plug-in takes both files out of the pack and writes
        // both, a refused one leaves both and writes none.
        EXPECT_EQ(c.bAccepted, oPack.Remaining().empty()) << c.pName;
        EXPECT_EQ(c.bAccepted ? 2u : 0u, oPack.Written().size()) << c.pName;
        // A null pWarning demands that no warning at all was logged.
        if (c.pWarning)
            EXPECT_TRUE(oLog.Has('W', c.pWarning)) << c.pName;
        else
            EXPECT_EQ(0u, oLog.Count('W')) << c.pName;
    }
}

// Without manifests the plug-in folder is emptied; without a plug-in folder
// nothing is extracted.
TEST(PakPlugin, NoManifestOrNoFolder)
{
    PluginPack oPack(std::map<std::string, Bytes>{{"Resources/a", "a"}});
    ASSERT_TRUE(oPack.bLoaded);
    EXPECT_TRUE(oPack.sFolder.IsEmpty());

    // oOther supplies the pack file and must outlive the second load. Its own load already took
    // the manifest out of its entry list, yet the file on disk still holds it, so a fresh PakFile
    // with no folder sees one entry.
    PluginPack oOther(std::map<std::string, Bytes>{{"Plugins/Foo/Manifest.xml", kManifest}});
    PakFile oPak;
    ASSERT_TRUE(oPak.LoadPakFile(String(oOther.oTree.Path("_plug.zpk").c_str()), false, nullptr,
                                 String("gam"), 0, nullptr));
    EXPECT_EQ(1u, oPak.GetEntryCount());
}
