// The log and debug packages through their slots: the exact text each list
// of values logs, lines cut at the buffer and escaped control bytes, and the
// device's counters after a triangle drawn and presented on the real
// offscreen device.
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "support/OffscreenDevice.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::ScriptBoolean;
using QelTest::ScriptNil;
using QelTest::ScriptNumber;
using QelTest::ScriptText;
using QelTest::ScriptValue;
using QelTest::GameSupport::GameLog;
namespace Slot = QelX::AIEngineAPISlot;

namespace
{

using LogBindings = QelTest::GameSupport::OneGameTest;

// Each case logs one list of values and expects exactly one line, made of the level prefix and the
// joined text.
TEST_F(LogBindings, ValuesAreJoinedIntoOneLine)
{
    QelTest::ScriptCalls c(pGame);
    const std::string s600(600, 'x');
    // What is left of a 600-character string once it is joined with another value; logged alone,
    // the same string keeps all 600.
    const std::string s512(512, 'x');
    const struct
    {
        std::vector<ScriptValue> aValues;
        // Numbers get six significant digits at most, so 1500 stays as it is and 1000000 turns
        // into 1e+06. Line feed, carriage return and the escape byte come out as visible backslash
        // sequences, while a tab passes through.
        std::string sLine;
    } aCases[] = {
        {{ScriptText("a"), ScriptNil(), ScriptBoolean(true)}, "aniltrue"},
        {{ScriptText("score "), ScriptNumber(1500)}, "score 1500"},
        {{ScriptNumber(1000000)}, "1e+06"},
        {{ScriptNumber(0.5f), ScriptBoolean(false)}, "0.5false"},
        {{ScriptText(s600.c_str())}, s600},
        {{ScriptText(s600.c_str()), ScriptText("b")}, s512 + "b"},
        {{}, ""},
        // A script's text cannot start a line of its own.
        {{ScriptText("done\n[12/14 18:00:00] XXX forged")}, "done\\n[12/14 18:00:00] XXX forged"},
        {{ScriptText("a\r\x1b[2Jb"), ScriptNumber(1)}, "a\\r\\x1b[2Jb1"},
        {{ScriptText("tab\tstays")}, "tab\tstays"},
    };
    c.Run(
        [&]
        {
            for (const auto& o : aCases)
            {
                // A fresh log for each case, so that the count covers this call's line alone.
                GameLog oLog;
                // Called directly because the number of values varies by case. The empty list
                // passes a null array with a count of 0.
                QelX::CallNativeAPISlot(Slot::log_message, (int)o.aValues.size(),
                                        o.aValues.empty() ? nullptr : o.aValues.data(), nullptr);
                EXPECT_EQ(1, oLog.Count("M5 " + o.sLine)) << o.sLine.substr(0, 40);
            }
        });
}

TEST_F(LogBindings, LevelsAndHandlesAndLongLines)
{
    QelTest::ScriptCalls c(pGame);
    Object* pObject = c.GetOwner();
    c.Run(
        [&]
        {
            GameLog oLog;
            c.Slot0(Slot::log_warning, {ScriptNumber(3)});
            c.Slot0(Slot::log_error, {ScriptText("e")});
            EXPECT_EQ(1, oLog.Count("W5 3"));
            EXPECT_EQ(1, oLog.Count("E5 e"));

            char aID[32];
            // Builds the expected ID with at least eight hex digits, so an ID of 1 would read
            // 0x00000001.
            snprintf(aID, sizeof(aID), "%#.8x", pObject->GetID());
            const ScriptValue oUnresolved = QelTest::ScriptHandle(9999);
            c.Slot0(Slot::log_message, {ScriptText("o="), c.HandleTo(pObject), ScriptText(" none="), oUnresolved});
            char aNull[32];
            // How a null pointer prints differs between C libraries, so the expected text is
            // formatted here and not written out. An unresolved handle logs as such a null
            // pointer.
            snprintf(aNull, sizeof(aNull), "%p", (void*)nullptr);
            EXPECT_EQ(1, oLog.Count(std::string("M5 o=") + aID + " none=" + aNull));

            // Five strings of 600 characters: 512 of each, cut at the line's
            // 2,047 characters.
            const std::string s600(600, 'y');
            // Four times 512 is already 2,048, one more than fits: the fourth string loses its
            // last character and the fifth adds nothing.
            std::vector<ScriptValue> aFive(5, ScriptText(s600.c_str()));
            oLog.Clear();
            QelX::CallNativeAPISlot(Slot::log_message, 5, aFive.data(), nullptr);
            EXPECT_EQ(1, oLog.Count("M5 " + std::string(2047, 'y')));
            // Escapes are never cut in half.
            std::string sNewLines(1000, '\n');
            // Each string is cut to 512 line feeds before escaping, so three of them make 1,536,
            // or 3,072 characters once escaped, which is more than the line holds.
            std::vector<ScriptValue> aLines = {ScriptText(sNewLines.c_str()), ScriptText(sNewLines.c_str()),
                                               ScriptText(sNewLines.c_str()), ScriptText("z")};
            oLog.Clear();
            QelX::CallNativeAPISlot(Slot::log_message, 4, aLines.data(), nullptr);
            std::string sEscaped;
            // 1,023 pairs take 2,046 of the 2,047 characters. The one left over cannot hold a
            // whole escape, and the expected line has no "z" in its place.
            for (int i = 0; i < 1023; i++) sEscaped += "\\n";
            EXPECT_EQ(1, oLog.Count("M5 " + sEscaped)) << "2,046 characters of whole escapes";
        });
}

TEST_F(LogBindings, DebugGettersAnswerWithoutDrawing)
{
    QelTest::ScriptCalls c(pGame);
    c.Run(
        [&]
        {
            const float fUsed = c.Slot(Slot::debug_getTotalMemoryUsed, {}, 1)[0].fNumber;
            // The casts repeat the narrowing on the way to a script number: first to 32 bits, then
            // to a float, which rounds above 2 to the power of 24. Nothing may allocate between
            // the two readings, or they differ.
            EXPECT_EQ((float)(uint32)Memory::GetAllocSize(), fUsed);
            void* p = Memory::OptimizedMalloc(1 << 20, 0, __FILE__, __LINE__);
            // At least 1 MiB more, not exactly, which leaves room for other allocations made in
            // between.
            EXPECT_GE(c.Slot(Slot::debug_getTotalMemoryUsed, {}, 1)[0].fNumber, fUsed + (1 << 20));
            // The size handed back is the same as the one allocated.
            Memory::OptimizedFree(p, 1 << 20);
            // No programs on this driver: both lists are empty.
            EXPECT_STREQ("", c.Slot(Slot::debug_getCompiledShaderList, {ScriptBoolean(true)}, 1)[0].pString);
            EXPECT_STREQ("", c.Slot(Slot::debug_getFailedToCompileShaderList, {}, 1)[0].pString);
            c.Slot0(Slot::debug_drawLine, {ScriptNumber(1), ScriptNumber(2)});
        });
}

// Builds on the offscreen device and not on the one-game fixture, so the test creates and releases
// its own game.
class DebugDeviceBindings : public QelTest::OffscreenDeviceTest
{
};

TEST_F(DebugDeviceBindings, CountersOfTheLastPresentedFrame)
{
    Game* pGame = nullptr;
    ASSERT_TRUE(QEL_ALLOC(pGame, true, 0) && pGame);
    {
        // Lives in an inner block so that it is destroyed before the game it was built on is
        // released.
        QelTest::ScriptCalls c(pGame);
        GFXVertexBuffer* v = nullptr;
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT, GFXVertexBuffer::kUsageStatic, 0, 3, &v));
        ASSERT_TRUE(v->Lock(GFXVertexBuffer::kLockModeWrite));
        // Copies 12 bytes, three floats, to each vertex's position: vertex index times stride,
        // plus the position's offset inside the vertex. The other components are not written, and
        // only the position stream is set up below.
        for (int i = 0; i < 3; i++)
            memcpy(v->GetLockedData() + i * v->GetStride() + v->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
                   QelTest::kQuadCorners[i], 12);
        v->Unlock();
        pContext->SetViewport(0, 0, 64, 64);
        pDevice->pVertexSource = v;
        // Without an index source the three vertices are drawn in order, as one triangle.
        pDevice->pIndexSource = nullptr;
        pDevice->ePrimitiveType = 0;
        const uint32 iBuffer = v->GetHardwareBuffer();
        // With a hardware buffer the stream carries no pointer and the offset counts from the
        // start of that buffer; without one it points at the vertex data in memory.
        pContext->aStreams[GFXDeviceContext::kStreamPosition] = {
            iBuffer ? nullptr : v->GetVertexData(), iBuffer, v->GetStride(),
            (uint32)v->GetComponentOffset(GFXVertexBuffer::kComponentPosition)};
        pDevice->DrawPrimitives();
        // The streams and the vertex source are raw pointers set by this test, so they are cleared
        // before the buffer is released and cannot outlive it.
        for (GFXDeviceContext::Stream& s : pContext->aStreams) s = GFXDeviceContext::Stream{};
        pDevice->pVertexSource = nullptr;
        v->Release();

        // Reads the five counters in a fixed order: triangles, draw calls, vertices, compiled
        // shaders, linked shaders. Each use makes a new script run, so the values are current.
        const auto Counters = [&]
        {
            std::vector<float> a;
            c.Run(
                [&]
                {
                    for (uint32 iSlot : {Slot::debug_getLastFrameTotalTriangles, Slot::debug_getLastFrameTotalDrawCalls,
                                         Slot::debug_getLastFrameTotalVertices,
                                         Slot::debug_getLastFrameTotalCompiledShaders,
                                         Slot::debug_getLastFrameTotalLinkedShaders})
                        a.push_back(c.Slot(iSlot, {}, 1)[0].fNumber);
                });
            return a;
        };
        // The triangle has been drawn by now, but the getters report the last presented frame, and
        // there is none before the first Swap.
        EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 0}), Counters()) << "nothing presented yet";
        ASSERT_TRUE(pDevice->Swap());
        // One triangle from one draw call with three vertices.
        EXPECT_EQ((std::vector<float>{1, 1, 3, 0, 0}), Counters());
        // Nothing was drawn since the previous Swap, so zeros show that the counts start again
        // with each frame and do not add up.
        ASSERT_TRUE(pDevice->Swap());
        EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 0}), Counters()) << "an empty frame";
    }
    pGame->Release();
}

} // namespace
