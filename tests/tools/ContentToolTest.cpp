// Runs the built contenttool program: the pack it makes mounts and its game
// loads through the engine's own readers; a bad description changes nothing.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "MainAI/BuiltInSongs.h"
#include "launcher/StandInEnvironment.h"
#include "support/FileContents.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::ReadFile;
using QelTest::RunContentTool;
using QelTest::ScratchFolder;
namespace fs = std::filesystem;

namespace
{

// Mounts the pack as the client does and asks the factory for its game;
// the game's name, or "" when there is none.
std::string LoadGameFromPack(const std::string& sPack, const std::string& sWork)
{
    Kernel* pKernel = Kernel::GetInstance();
    EXPECT_TRUE(pKernel->Init(Kernel::kModePlayer));
    // The callers pass the folder with a slash at its end, and a new caller should do the same.
    pKernel->SetWorkPath(String(sWork.c_str()));
    std::string sLoaded;
    PakFile* pPak = nullptr;
    if (QEL_ALLOC(pPak, true, 0) && pPak)
    {
        // The name starts as the factory's game directory and goes to LoadPakFile by address,
        // along with the extension "gam". GetGame then uses the same variable, so it has to be
        // read after the load and not before.
        String sGameName = pKernel->GetGameFactory()->GetDirectory();
        if (pPak->LoadPakFile(String(sPack.c_str()), false, &sGameName, String("gam"), 0, nullptr))
        {
            pPak->SetUsePakSystem(true);
            // From here on the pack is left to the file manager and this function doesn't free it.
            // When loading fails it was never handed over, and the else branch frees it instead.
            pKernel->GetFileManager()->AddPakFile(pPak);
            if (Game* pGame = pKernel->GetGameFactory()->GetGame(sGameName))
            {
                // Copies the characters into a std::string, because the result is returned after
                // the game has been released and the kernel shut down.
                sLoaded = pGame->GetName().GetBuffer();
                EXPECT_EQ(8u, pGame->GetReferencedSceneCount()) << "the menu and seven stages";
                pGame->Release();
            }
        }
        else
        {
            Memory::Free(pPak, true);
        }
    }
    // Reached on each path, whether or not a game was found, so that the next test can initialise
    // the one shared kernel again. A new early return above would skip it.
    pKernel->Shutdown();
    return sLoaded;
}

} // namespace

// The description in the repository gives the pack the build ships.
TEST(ContentTool, ShippedDescriptionGivesAPackWhoseGameLoads)
{
    ScratchFolder oScratch;
    const std::string sPack = oScratch.Path() + "/QelMain.zpk";
    // A failed run stops the test here and prints the tool's log, since without a pack the checks
    // below would say nothing useful.
    ASSERT_EQ(0, RunContentTool(std::string(QEL_TEST_DATA_DIR) + "/../../content/QelMain.xml", sPack,
                                oScratch.Path() + "/log"))
        << ReadFile(oScratch.Path() + "/log");
    EXPECT_EQ("Main", LoadGameFromPack(sPack, oScratch.Path() + "/"));
    // Beside it: the log, and the analysis documents the game fetches from
    // the pack's folder (the Classic stages' and the built-in songs'),
    // nothing else.
    std::vector<std::string> aExpected = {"QelMain.zpk", "log"};
    for (int i = 1; i <= 4; i++) aExpected.push_back("stage" + std::to_string(i) + ".xml");
    // Taken from the game's own table, so a song added there is expected here without a change to
    // this test. The Classic stages are listed by hand, and a fifth would need the loop above
    // extended.
    for (const BuiltInSong& o : kBuiltInSongs) aExpected.push_back(o.pFile);
    std::vector<std::string> aFound;
    for (const auto& e : fs::directory_iterator(oScratch.Path())) aFound.push_back(e.path().filename().string());
    // A directory iterator promises no order, so both lists are sorted before they are compared.
    // The comparison then shows a missing file as well as an extra one. The description lies
    // outside this folder and so isn't among the files found.
    std::sort(aExpected.begin(), aExpected.end());
    std::sort(aFound.begin(), aFound.end());
    EXPECT_EQ(aExpected, aFound);
}

TEST(ContentTool, BadDescriptionsLeaveThePackAsItWas)
{
    // The checks below see that a description is refused but not why, so an entry should break one
    // rule and be valid otherwise. That is the reason some entries describe a texture, trail or
    // particle system that works. Neighbouring literals join into one string: a comma forgotten
    // between two entries would merge them, and one of the cases would silently vanish. The
    // entries that name DejaVuSans.ttf need that font installed to reach the rule they are about.
    const char* const aDescriptions[] = {
        "<Pack><Game name=\"Main\"/>",                       // cut short
        "<Content><Game name=\"Main\"/></Content>",          // not a pack
        "<Pack></Pack>",                                     // no game
        "<Pack><Game name=\"A\"/><Game name=\"B\"/></Pack>", // two games
        "<Pack><Game/></Pack>",                              // no name
        // Paths, not names.
        "<Pack><Game name=\"../Main\"/></Pack>",
        "<Pack><Game name=\"Games/Main\"/></Pack>",
        "<Pack><Game name=\"..\"/></Pack>",
        // Additional models the pack does not describe, or unnamed.
        "<Pack><Game name=\"Main\"><AdditionalModel name=\"Nowhere\"/></Game><Model name=\"M\"/></Pack>",
        "<Pack><Game name=\"Main\"><AdditionalModel/></Game></Pack>",
        // Sounds out of range, unknown or misnamed.
        "<Pack><Game name=\"Main\"/><Sound name=\"A\" wave=\"saw\" from=\"440\" to=\"440\" seconds=\"1\" "
        "amplitude=\"0.5\" decay=\"0\"/></Pack>",
        "<Pack><Game name=\"Main\"/><Sound name=\"A\" wave=\"sine\" from=\"440\" to=\"440\" seconds=\"100\" "
        "amplitude=\"0.5\" decay=\"0\"/></Pack>",
        "<Pack><Game name=\"Main\"/><Sound name=\"../A\" wave=\"sine\" from=\"440\" to=\"440\" seconds=\"1\" "
        "amplitude=\"0.5\" decay=\"0\"/></Pack>",
        "<Pack><Game name=\"Main\"/><Music name=\"M\" beat=\"0.2\" amplitude=\"0.5\" notes=\"A4 H4\"/></Pack>",
        "<Pack><Game name=\"Main\"/><SoundBank name=\"B\"><Entry id=\"0\" sound=\"Nothing\"/></SoundBank></Pack>",
        "<Pack><Game name=\"Main\"/><Sound name=\"A\" wave=\"sine\" from=\"440\" to=\"440\" seconds=\"1\" "
        "amplitude=\"0.5\" decay=\"0\"/><SoundBank name=\"B\"><Entry id=\"5000\" sound=\"A\"/></SoundBank></Pack>",
        // Movies out of range or with colours that are none.
        "<Pack><Game name=\"Main\"/><Movie name=\"M\" width=\"8000\" height=\"64\" frames=\"2\" fps=\"12\" "
        "tone=\"0\"/></Pack>",
        "<Pack><Game name=\"Main\"/><Movie name=\"M\" width=\"64\" height=\"64\" frames=\"2\" fps=\"12\" "
        "tone=\"0\" colours=\"FF00FG\"/></Pack>",
        "<Pack><Game name=\"Main\"/><Movie name=\"a/M\" width=\"64\" height=\"64\" frames=\"2\" fps=\"12\" "
        "tone=\"0\"/></Pack>",
        // A material over a texture the pack lacks, or with a colour that is none.
        "<Pack><Game name=\"Main\"/><Material name=\"M\" texture=\"Nowhere\"/></Pack>",
        "<Pack><Game name=\"Main\"/><Texture name=\"T\" format=\"tga\" pattern=\"flat\" size=\"4\" "
        "color=\"FFFFFF\"/><Material name=\"M\" texture=\"T\" diffuse=\"12345\"/></Pack>",
        // Fonts over a missing file, of no kind, or with a code page, cell or page size that is none.
        "<Pack><Game name=\"Main\"/><Font name=\"F\" kind=\"dynamic\" file=\"/nowhere/F.ttf\" "
        "pagesize=\"512\"/></Pack>",
        "<Pack><Game name=\"Main\"/><Font name=\"F\" kind=\"bitmap\" "
        "file=\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\"/></Pack>",
        "<Pack><Game name=\"Main\"/><Font name=\"F\" kind=\"static\" "
        "file=\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\" texture=\"F\" cell=\"32\" codepage=\"3\"/></Pack>",
        "<Pack><Game name=\"Main\"/><Font name=\"F\" kind=\"static\" "
        "file=\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\" texture=\"F\" cell=\"24\" codepage=\"0\"/></Pack>",
        "<Pack><Game name=\"Main\"/><Font name=\"F\" kind=\"dynamic\" "
        "file=\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\" pagesize=\"500\"/></Pack>",
        // Particle systems and trails over a missing texture, an unknown
        // emitter, or more segments than a trail can draw.
        "<Pack><Game name=\"Main\"/><ParticleSystem name=\"P\" texture=\"Nowhere\" emitter=\"cone\" max=\"8\" "
        "rate=\"1\" life=\"1\" speed=\"1\"/></Pack>",
        "<Pack><Game name=\"Main\"/><Texture name=\"T\" format=\"tga\" pattern=\"flat\" size=\"4\" "
        "color=\"FFFFFF\"/><ParticleSystem name=\"P\" texture=\"T\" emitter=\"spiral\" max=\"8\" rate=\"1\" "
        "life=\"1\" speed=\"1\"/></Pack>",
        "<Pack><Game name=\"Main\"/><Texture name=\"T\" format=\"tga\" pattern=\"flat\" size=\"4\" "
        "color=\"FFFFFF\"/><Trail name=\"R\" texture=\"T\" max=\"2000\" life=\"1\" step=\"0.1\"/></Pack>",
        // Model effects over a system or trail the pack lacks, or with a
        // vector that is none.
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Emitter system=\"Nowhere\" position=\"0 0 0\" "
        "rotation=\"0 0 0\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Trail trail=\"Nowhere\" anchor0=\"0 0 0\" "
        "anchor1=\"0 1 0\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Texture name=\"T\" format=\"tga\" pattern=\"flat\" size=\"4\" "
        "color=\"FFFFFF\"/><Trail name=\"R\" texture=\"T\" max=\"8\" life=\"1\" step=\"0.1\"/><Model "
        "name=\"M\"><Trail trail=\"R\" anchor0=\"0 0\" anchor1=\"0 1 0\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Texture name=\"T\" format=\"tga\" pattern=\"flat\" size=\"4\" "
        "color=\"FFFFFF\"/><ParticleSystem name=\"P\" texture=\"T\" emitter=\"cone\" max=\"8\" rate=\"1\" "
        "life=\"1\" speed=\"1\"/><Model name=\"M\"><Emitter system=\"P\" position=\"0 0 0\" "
        "rotation=\"0 nan 0\"/></Model></Pack>",
        // Sensors without an ID, with one past a byte, with both shapes or
        // neither, or a radius that is none; lights of no type, two of them,
        // or flags the part does not know.
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Sensor center=\"0 0 0\" radius=\"1\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Sensor id=\"256\" center=\"0 0 0\" radius=\"1\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Sensor id=\"-1\" center=\"0 0 0\" radius=\"1\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Sensor id=\"1\" min=\"0 0 0\" max=\"1 1 1\" "
        "radius=\"1\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Sensor id=\"1\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Sensor id=\"1\" center=\"0 0 0\" radius=\"-2\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Sensor id=\"1\" min=\"0 0\" max=\"1 1 1\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Light type=\"spot\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Light type=\"point\"/><Light type=\"point\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Light type=\"point\" flags=\"0x200\"/></Model></Pack>",
        "<Pack><Game name=\"Main\"/><Model name=\"M\"><Light type=\"point\" color=\"FFF\"/></Model></Pack>",
    };
    for (const char* pDescription : aDescriptions)
    {
        // A new folder for each description keeps the file count below exact and stops one case
        // from leaving anything for the next.
        ScratchFolder oScratch;
        const std::string sDescription = oScratch.Path() + "/content.xml";
        const std::string sPack = oScratch.Path() + "/QelMain.zpk";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file. A named one would still be open when the tool runs, perhaps with its text not
        // yet written.
        std::ofstream(sDescription) << pDescription;
        // Not a real pack, just text that is easy to recognise: if the tool wrote to the file
        // before refusing the description, the comparison below would show it.
        std::ofstream(sPack) << "the previous pack";
        EXPECT_EQ(1, RunContentTool(sDescription, sPack, oScratch.Path() + "/log")) << pDescription;
        EXPECT_EQ("the previous pack", ReadFile(sPack)) << pDescription;
        // The three are the description, the old pack and the log. A temporary file or an analysis
        // document left behind by the failed run would make it four or more.
        EXPECT_EQ(3, std::distance(fs::directory_iterator(oScratch.Path()), fs::directory_iterator()))
            << pDescription;
    }
    // The other half of the promise: with no pack there beforehand and a description that doesn't
    // exist, the failed run must not create one.
    ScratchFolder oScratch;
    EXPECT_EQ(1, RunContentTool(oScratch.Path() + "/missing.xml", oScratch.Path() + "/QelMain.zpk",
                                oScratch.Path() + "/log"));
    EXPECT_FALSE(fs::exists(oScratch.Path() + "/QelMain.zpk"));
}

// The shipped pack's sounds, their bank and the music load from the pack and
// play (SDL's dummy audio).
TEST(ContentTool, ShippedSoundsAndMusicLoadFromThePackAndPlay)
{
    ScratchFolder oScratch;
    const std::string sPack = oScratch.Path() + "/QelMain.zpk";
    ASSERT_EQ(0, RunContentTool(std::string(QEL_TEST_DATA_DIR) + "/../../content/QelMain.xml", sPack,
                                oScratch.Path() + "/log"))
        << ReadFile(oScratch.Path() + "/log");
    // Has to come before the sound device is initialised below, which is when the driver is
    // chosen. A driver already set in the environment is kept, so the test can also be run on real
    // audio.
    if (!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);

    Kernel* pKernel = Kernel::GetInstance();
    ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
    pKernel->SetWorkPath(String((oScratch.Path() + "/").c_str()));
    PakFile* pPak = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pPak, true, 0) && pPak);
    // Only resources are wanted here, so no game name is passed, unlike in LoadGameFromPack.
    ASSERT_TRUE(pPak->LoadPakFile(String(sPack.c_str()), false, nullptr, String("gam"), 0, nullptr));
    pPak->SetUsePakSystem(true);
    // The bank, its sounds and the music are found through the file manager, so the pack must be
    // added before the factory is asked for any of them.
    pKernel->GetFileManager()->AddPakFile(pPak);
    SNDDevice* pDevice = pKernel->GetSNDDevice();
    ASSERT_TRUE(pDevice->Init());

    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    SoundBank* pBank = static_cast<SoundBank*>(pFactory->GetResource(Resource::kTypeSoundBank, String("Effects")));
    ASSERT_NE(nullptr, pBank);
    // Ids 0 to 5 and 10 to 17.
    EXPECT_EQ(14u, pBank->GetSoundCount());
    // The limit is one past the highest id, 17 + 1 = 18, while the count leaves out the gap from 6
    // to 9: 6 + 8 = 14 sounds.
    EXPECT_EQ(18u, pBank->GetSoundIDLimit());
    // Runs over positions 0 to 13, not ids, so the gap in the ids doesn't matter and no position
    // is empty.
    for (uint32 i = 0; i < pBank->GetSoundCount(); i++)
    {
        SNDSound* pSound = pBank->GetSoundAt(i);
        EXPECT_GT(pSound->GetLength(), 0.05f) << pSound->GetName().GetBuffer();
        // The sounds are started one after another without stopping any, so the device needs a
        // free channel for each one while the earlier ones still play.
        const int32 iChannel = pDevice->PlaySound(pSound, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
        // Effects must come out on channel 1 or higher, because channel 0 is the one the music is
        // expected on further down.
        EXPECT_GE(iChannel, 1) << pSound->GetName().GetBuffer();
        // Asked right after the start. The minimum length checked above keeps a sound from being
        // over before the question is put.
        EXPECT_TRUE(pDevice->IsChannelPlaying(iChannel)) << pSound->GetName().GetBuffer();
    }
    SNDMusic* pMusic = static_cast<SNDMusic*>(pFactory->GetResource(Resource::kTypeMusic, String("stage1_music0")));
    ASSERT_NE(nullptr, pMusic);
    EXPECT_EQ(0, pDevice->PlayMusic(pMusic, 1.0f, true, 1.0f, 0.0f));
    EXPECT_TRUE(pDevice->IsChannelPlaying(0));
    // The channels are silenced before the music and the bank are released, so nothing is still
    // playing from a resource that is being given up. The kernel goes last, since the device and
    // the factory were obtained from it.
    pDevice->StopAllChannels();
    pMusic->Release();
    pBank->Release();
    pKernel->Shutdown();
}

// The shipped meshes load from the pack with the generator's geometry.
TEST(ContentTool, ShippedMeshesLoadFromThePack)
{
    ScratchFolder oScratch;
    const std::string sPack = oScratch.Path() + "/QelMain.zpk";
    ASSERT_EQ(0, RunContentTool(std::string(QEL_TEST_DATA_DIR) + "/../../content/QelMain.xml", sPack,
                                oScratch.Path() + "/log"))
        << ReadFile(oScratch.Path() + "/log");
    Kernel* pKernel = Kernel::GetInstance();
    ASSERT_TRUE(pKernel->Init(Kernel::kModePlayer));
    pKernel->SetWorkPath(String((oScratch.Path() + "/").c_str()));
    PakFile* pPak = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pPak, true, 0) && pPak);
    ASSERT_TRUE(pPak->LoadPakFile(String(sPack.c_str()), false, nullptr, String("gam"), 0, nullptr));
    pPak->SetUsePakSystem(true);
    // The factory below can find the meshes only once the pack is registered here, so the order of
    // load, switch and registration is the same as in the tests above.
    pKernel->GetFileManager()->AddPakFile(pPak);
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    struct Case
    {
        const char* pName;
        // The expected number of indices, where a corner shared by several triangles counts once
        // for each of them.
        uint32 iCorners;
        Vector3 vMin, vMax;
    };
    // The counts are written as products where that shows the shape. The box has 6 faces of 2
    // triangles with 3 corners, 36 in all. The sphere has 16 by 16 cells of 6, which is 1536. The
    // cylinder has 16 side cells of 6 and two caps of 16 triangles, 96 + 96 = 192. The cylinder
    // stands on y = 0 and reaches 1, while the box and the sphere are centred on the origin. A
    // change to the generator's subdivision has to be repeated here.
    const Case aCases[] = {
        {"Box", 36, Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)},
        {"Sphere", 6 * 16 * 16, Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f)},
        {"Cylinder", 6 * 16 + 2 * 3 * 16, Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 1, 0.5f)},
        {"Plane", 12, Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 0, 0.5f)},
    };
    for (const Case& c : aCases)
    {
        GFXMesh* pMesh = static_cast<GFXMesh*>(pFactory->GetResource(Resource::kTypeMesh, String(c.pName)));
        ASSERT_NE(nullptr, pMesh) << c.pName;
        // Exactly one subset, which also makes index 0 valid on the next line. It must stop the
        // test for that reason.
        ASSERT_EQ(1u, pMesh->GetSubsetCount());
        const GFXMeshSubset* s = pMesh->GetSubsetAt(0);
        ASSERT_NE(nullptr, s->GetIB());
        EXPECT_EQ(c.iCorners, s->GetIB()->GetCount()) << c.pName;
        // Two bytes for an index, which is enough for all four shapes: even the sphere's 1536
        // corners lie far below the 65536 values that 16 bits can tell apart.
        EXPECT_EQ(2, s->GetIB()->GetIndexSize());
        const Box& b = pMesh->GetBoundingBox();
        // Compares x, y and z in turn with a small tolerance, because corners worked out with
        // sines and cosines needn't land exactly on 0.5.
        for (int i = 0; i < 3; i++)
        {
            EXPECT_NEAR(c.vMin[i], b.oMin[i], 1e-5f) << c.pName;
            EXPECT_NEAR(c.vMax[i], b.oMax[i], 1e-5f) << c.pName;
        }
        // The box above is a reference obtained from the mesh, so the mesh is released only after
        // the last comparison. The release also comes before the shutdown that ends the test.
        pMesh->Release();
    }
    pKernel->Shutdown();
}
