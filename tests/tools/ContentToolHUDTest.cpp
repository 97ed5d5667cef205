// The content tool's HUD templates: a description that names what the pack
// or the template lacks, or says what no template holds, stops the tool and
// leaves the previous pack as it was.
#include "launcher/StandInEnvironment.h"
#include "support/FileContents.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using QelTest::ReadFile;
using QelTest::RunContentTool;
using QelTest::ScratchFolder;
namespace fs = std::filesystem;

// Runs the content tool on one bad HUD description after another, each beside a small valid
// content.xml and a file standing where the pack goes. Every run must be refused with status 1,
// leave that file unchanged and add nothing but the log to the folder. A good description with the
// same content.xml must then succeed, which shows that the refusals come from the HUD file and not
// from what surrounds it.
TEST(ContentToolHUD, BadTemplatesLeaveThePackAsItWas)
{
    // pTemplates is the whole text of hud.xml; pWhat only names the case when a check fails. Some
    // cases turn on numbers: a sprite at 0.9 with size 0.2 reaches 1.1, past the edge at 1.0, a
    // side of 100 lies between the powers 64 and 128, and the points "0 0 1 1" make only two
    // pairs.
    const struct
    {
        const char* pTemplates;
        const char* pWhat;
    } aCases[] = {
        {"<Pack/>", "not a HUD description"},
        {"<HUD><Template name=\"T\"><Element name=\"a\" type=\"window\"/></Template></HUD>", "an unknown type"},
        {"<HUD><Template name=\"T\"><Element name=\"a\" type=\"label\" parent=\"b\"/></Template></HUD>",
         "a parent the template lacks"},
        {"<HUD><Template name=\"T\"><Element name=\"a\" type=\"label\"/><Element name=\"a\" type=\"label\"/>"
         "</Template></HUD>",
         "a name twice"},
        {"<HUD><Template name=\"T\"><Element name=\"a\" type=\"picture\" image=\"Nowhere\"/></Template></HUD>",
         "a texture the pack lacks"},
        {"<HUD><Template name=\"T\"><Element name=\"a\" type=\"label\" font=\"../W\"/></Template></HUD>",
         "a font the pack lacks"},
        {"<HUD><Template name=\"T\"><Element name=\"a\" type=\"label\" background=\"FFF\"/></Template></HUD>",
         "a colour that is none"},
        {"<HUD><Template name=\"T\" initial=\"Go\"/></HUD>", "an initial action the template lacks"},
        {"<HUD><Template name=\"T\"><Action name=\"Go\"><Command id=\"0\"/></Action></Template></HUD>",
         "a command numbered 0"},
        {"<HUD><Template name=\"T\"><Action name=\"Go\"><Command id=\"4\"><Pointer>a</Pointer></Command>"
         "</Action></Template></HUD>",
         "an argument of no kind"},
        {"<HUD><Template name=\"T\"><Timer name=\"t\" action=\"Go\"/></Template></HUD>", "a timer without a period"},
        {"<HUD><Template name=\"../T\"/></HUD>", "a path for a name"},
        {"<HUD><SpriteSheet name=\"S\" size=\"100\"/></HUD>", "a sheet whose side is no power of two"},
        {"<HUD><SpriteSheet name=\"S\" size=\"64\"><Sprite uv=\"0.9 0.9\" size=\"0.2 0.2\"/></SpriteSheet></HUD>",
         "a sprite past the sheet's edge"},
        {"<HUD><SpriteSheet name=\"S\" size=\"64\"><Sprite uv=\"0 0\" size=\"1 1\"><Star color=\"FFFFFFFF\"/>"
         "</Sprite></SpriteSheet></HUD>",
         "a shape of no kind"},
        {"<HUD><SpriteSheet name=\"S\" size=\"64\"><Sprite uv=\"0 0\" size=\"1 1\"><Poly points=\"0 0 1 1\" "
         "color=\"FFFFFFFF\"/></Sprite></SpriteSheet></HUD>",
         "a polygon of two points"},
        {"<HUD><SpriteSheet name=\"W\" size=\"64\"/></HUD>", "a sheet in the place of a texture of the pack"},
    };
    for (const auto& c : aCases)
    {
        // A new folder for each case, so that neither files nor a changed pack from one case can
        // affect the next.
        ScratchFolder oScratch;
        const std::string sPack = oScratch.Path() + "/QelMain.zpk";
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // tool's process reads it. The pack defines the texture W, which the last case's sheet
        // collides with, and no font at all.
        std::ofstream(oScratch.Path() + "/content.xml")
            << "<Pack><Game name=\"Main\"/><Texture name=\"W\" format=\"tga\" pattern=\"flat\" size=\"4\" "
               "color=\"FFFFFF\"/><HUD file=\"hud.xml\"/></Pack>";
        std::ofstream(oScratch.Path() + "/hud.xml") << c.pTemplates;
        // Plain text serves as the old pack, since the test only compares it afterwards. It has to
        // be there before the tool runs.
        std::ofstream(sPack) << "the previous pack";
        // Exactly 1, not just any failure: RunContentTool returns 127 when the tool cannot be
        // started and 128 when it does not exit normally, so neither passes for a refusal.
        EXPECT_EQ(1, RunContentTool(oScratch.Path() + "/content.xml", sPack, oScratch.Path() + "/log")) << c.pWhat;
        // Comparing the whole content also catches a pack that was emptied or partly written
        // before the tool gave up.
        EXPECT_EQ("the previous pack", ReadFile(sPack)) << c.pWhat;
        // The four entries are content.xml, hud.xml, QelMain.zpk and log. A temporary file left
        // behind by the tool would make five.
        EXPECT_EQ(4, std::distance(fs::directory_iterator(oScratch.Path()), fs::directory_iterator())) << c.pWhat;
    }
    // The same pack with a template that names only what is there is made.
    ScratchFolder oScratch;
    std::ofstream(oScratch.Path() + "/content.xml")
        << "<Pack><Game name=\"Main\"/><Texture name=\"W\" format=\"tga\" pattern=\"flat\" size=\"4\" "
           "color=\"FFFFFF\"/><HUD file=\"hud.xml\"/></Pack>";
    // Every reference here resolves: image W comes from the pack and S from the sheet in this same
    // file, the initial action and the timer both name Go, and its command names element a. The
    // sprite ends at 0.5, well within the sheet.
    std::ofstream(oScratch.Path() + "/hud.xml")
        << "<HUD><SpriteSheet name=\"S\" size=\"64\"><Sprite uv=\"0 0\" size=\"0.5 0.5\"><Box radius=\"0.2\" "
           "color=\"FF0000FF\" color2=\"00FF00FF\"/><Circle center=\"0.5 0.5\" radius=\"0.2\" color=\"FFFFFFFF\"/>"
           "</Sprite></SpriteSheet>"
           "<Template name=\"T\" initial=\"Go\"><Element name=\"a\" type=\"picture\" image=\"W\"/>"
           "<Element name=\"b\" type=\"picture\" image=\"S\"/>"
           "<Action name=\"Go\"><Command id=\"4\"><Component>a</Component><Boolean>1</Boolean></Command></Action>"
           "<Timer name=\"t\" period=\"250\" action=\"Go\"/></Template></HUD>";
    // No earlier pack lies in this folder, and only the exit status is checked. The tool's log is
    // printed if it fails.
    EXPECT_EQ(0, RunContentTool(oScratch.Path() + "/content.xml", oScratch.Path() + "/QelMain.zpk",
                                oScratch.Path() + "/log"))
        << ReadFile(oScratch.Path() + "/log");
}
