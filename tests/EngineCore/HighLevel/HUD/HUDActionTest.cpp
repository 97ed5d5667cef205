// HUD action byte code: the bytes the builders write, every tag read as
// every kind, runtime values, registers, and programs cut short.
#include "HUDTestSupport.h"

#include <cmath>
#include <functional>

using namespace Torvane::EngineCore;
using QelTest::LogCapture;
using QelTest::Program;

namespace
{

typedef std::vector<uint8_t> Bytes;

// Gives each test a fresh action named "act" in the fixture's tree, plus helpers to read its
// program out as bytes or to put hand-written bytes in.
class HUDActionTest : public QelTest::HUDTreeFixture
{
protected:
    void SetUp() override
    {
        HUDTreeFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the next line could use a tree that was not made.
        if (HasFatalFailure()) return;
        pAction = pTree->CreateAction("act");
        ASSERT_NE(nullptr, pAction);
    }
    Bytes ProgramBytes() const
    {
        // The result is a copy, so a snapshot taken before a push can still be compared after the
        // program has changed.
        const CommandBuffer& o = pAction->GetProgram();
        return Bytes(o.GetData(), o.GetData() + o.GetSize());
    }
    // Replaces the program and puts the read position at its start.
    void SetBytes(const Bytes& a)
    {
        CommandBuffer& o = pAction->GetProgram();
        o.Empty();
        o.AddData((uint32_t)a.size(), a.data());
        // The readers start at the current read position, so a new program has to begin at 0 or
        // the first tag would be missed.
        o.SetReadPosition(0);
    }

    HUDAction* pAction = nullptr;
};

// Writes an address as the program stores it, low byte first and as wide as a pointer on the
// platform: 0x1234 gives 0x34, 0x12 and then zeros.
Bytes AddressBytes(const void* p)
{
    Bytes a;
    uint64_t i = (uint64_t)(uintptr_t)p;
    for (size_t k = 0; k < sizeof(void*); k++, i >>= 8) a.push_back((uint8_t)i);
    return a;
}

Bytes Concat(std::initializer_list<Bytes> a)
{
    Bytes o;
    for (const Bytes& b : a) o.insert(o.end(), b.begin(), b.end());
    return o;
}

} // namespace

TEST_F(HUDActionTest, BuildersWriteTheCommandLayout)
{
    HUDElement* pElement = Make(HUDElement::kTypeLabel);
    // A command is its number, then a tag and payload for each argument, then 255. Here that is 4,
    // tag 10 with the address, tag 1 with the value 1, and the end byte.
    Program(pAction).Command(4).Pointer(pElement).Boolean(true).End();
    EXPECT_EQ(Concat({{4, 10}, AddressBytes(pElement), {1, 1, 255}}), ProgramBytes());

    // The text length is four bytes, low byte first, and counts the terminator: "ab" stores 3 and
    // the empty text stores 1, which leaves 0 to mean no text at all. The number 1.0f is
    // 0x3F800000, so its bytes run 0, 0, 0x80, 0x3F.
    const struct
    {
        const char* pWhat;
        std::function<void(Program&)> fArguments;
        Bytes aExpected;
    } aCases[] = {
        {"text", [](Program& o) { o.Text("ab"); }, {9, 9, 3, 0, 0, 0, 'a', 'b', 0, 255}},
        {"no text", [](Program& o) { o.Text(nullptr); }, {9, 9, 0, 0, 0, 0, 255}},
        {"the empty text", [](Program& o) { o.Text(""); }, {9, 9, 1, 0, 0, 0, 0, 255}},
        {"a number", [](Program& o) { o.Number(1.0f); }, {9, 8, 0, 0, 0x80, 0x3F, 255}},
        {"false", [](Program& o) { o.Boolean(false); }, {9, 1, 0, 255}},
        {"the cursor", [](Program& o) { o.Runtime(11).Runtime(12); }, {9, 11, 11, 11, 12, 255}},
    };
    for (const auto& c : aCases)
    {
        // The builders append, so the program is emptied before each case; otherwise the bytes of
        // the case before would still stand in front.
        pAction->GetProgram().Empty();
        Program o(pAction);
        o.Command(9);
        c.fArguments(o);
        o.End();
        EXPECT_EQ(c.aExpected, ProgramBytes()) << c.pWhat;
    }

    // Another kind appends nothing, and is no refusal.
    pAction->GetProgram().Empty();
    // The kind cast from 7 leaves just the command number and the end byte, yet the push still
    // returns true. A false result is thus no test for whether bytes were added.
    pAction->BeginCommand(HUDAction::kCommandSetOpacity);
    EXPECT_TRUE(pAction->PushCommandArgument((HUDAction::ArgumentType)7, 5));
    pAction->EndCommand();
    EXPECT_EQ((Bytes{9, 255}), ProgramBytes());
}

TEST_F(HUDActionTest, ALockedActionRefusesArguments)
{
    LogCapture oLog;
    Program(pAction).Command(13).Number(10).End();
    const Bytes aBefore = ProgramBytes();
    // End has closed the command, so both ways of pushing return false, log one message each and
    // leave the program as it was.
    EXPECT_FALSE(pAction->PushCommandArgument(HUDAction::kArgumentBoolean, 1));
    EXPECT_FALSE(pAction->PushCommandRuntimeArgument(HUDAction::kRuntimeCursorX));
    EXPECT_EQ(aBefore, ProgramBytes());
    ASSERT_EQ(2u, oLog.Count('M'));
    EXPECT_TRUE(oLog.Has('M', "HUD : Trying to push an argument into a locked action..."));
    EXPECT_EQ(5, oLog.Lines()[0].iCategory);
}

// Every tag read by every reader: the value and where the read stops.
TEST_F(HUDActionTest, EveryTagReadsAsEveryKind)
{
    HUDElement* pElement = Make(HUDElement::kTypeLabel);
    pTree->SetCursorPosition(Vector2(0.25f, -0.5f));
    pTree->SetButtonPressPosition(0, Vector2(0.125f, 0.75f));
    // Call arguments fill registers 1, 2 and 3 in push order, while RegisterSet_Number counts from
    // register 5, so index 1 is register 6. The table reads them through selectors 7, 8, 9 and 15;
    // selector 10 finds register 4 still empty.
    pAction->PushCallArgumentNumber(3.0f);
    pAction->PushCallArgumentString("x");
    pAction->PushCallArgumentBoolean(true);
    pAction->RegisterSet_Number(1, 8.5f);

    const Bytes aAddress = AddressBytes(pElement);
    // The values index aTexts in the loop below, so both must keep the same order.
    enum Text
    {
        kNull,
        kEmpty,
        kAB,
        kX,
    };
    enum Pointer
    {
        kNone,
        kElement,
        kTextBytes,
    };
    // One row holds what all four readers must return for the same bytes. The registers and cursor
    // set above stay valid for all rows, because SetBytes replaces only the program.
    const struct
    {
        const char* pWhat;
        Bytes aBytes;
        // The kind that CommandCheck_Type reports, which need not be the stored tag: tags 2 to 8
        // all report 2, and tag 11 reports the kind of the value it resolves to. A selector that
        // names nothing reports 11 itself, and a byte that is no tag comes back unchanged.
        uint8_t iKind;
        // A number stored in the program reads as true when it is above zero, so 200 is true and
        // -3 is false. A runtime number reads as false even when positive, as the register holding
        // 3.0 shows.
        bool bBoolean;
        // A stored boolean reads as 1 or 0, but a boolean taken from a register reads as 0.
        float fNumber;
        Pointer ePointer;
        // An address read as text gives the empty text, not null, while a stored text of length 0
        // gives null.
        Text eText;
        // Bytes consumed, tag included, whichever reader is used. This keeps the next argument
        // readable after a read of the wrong kind. Unknown tags and the end byte consume just
        // themselves.
        uint32_t iLength;
    } aCases[] = {
        {"boolean true", {1, 1}, 1, true, 1.0f, kNone, kNull, 2},
        {"boolean false", {1, 0}, 1, false, 0.0f, kNone, kNull, 2},
        {"int8", {2, 0xFD}, 2, false, -3.0f, kNone, kNull, 2},
        {"uint8", {3, 200}, 2, true, 200.0f, kNone, kNull, 2},
        {"int16", {4, 0xD4, 0xFE}, 2, false, -300.0f, kNone, kNull, 3},
        {"uint16 with a high byte", {5, 0, 1}, 2, true, 256.0f, kNone, kNull, 3},
        {"uint16 zero", {5, 0, 0}, 2, false, 0.0f, kNone, kNull, 3},
        {"int32", {6, 0x90, 0xEE, 0xFE, 0xFF}, 2, false, -70000.0f, kNone, kNull, 5},
        {"uint32", {7, 5, 0, 0, 0}, 2, true, 5.0f, kNone, kNull, 5},
        {"positive float", {8, 0, 0, 0, 0x3F}, 2, true, 0.5f, kNone, kNull, 5},
        {"negative float", {8, 0, 0, 0x20, 0xC0}, 2, false, -2.5f, kNone, kNull, 5},
        {"text", {9, 3, 0, 0, 0, 'a', 'b', 0}, 3, false, 0.0f, kTextBytes, kAB, 8},
        {"null text", {9, 0, 0, 0, 0}, 3, false, 0.0f, kNone, kNull, 5},
        {"an address", Concat({{10}, aAddress}), 10, false, 0.0f, kElement, kEmpty,
         1 + (uint32_t)sizeof(void*)},
        {"cursor x", {11, 11}, 2, false, 0.25f, kNone, kNull, 2},
        {"cursor y", {11, 12}, 2, false, -0.5f, kNone, kNull, 2},
        {"press x times 1000", {11, 3}, 2, false, 125.0f, kNone, kNull, 2},
        {"press y times 1000", {11, 4}, 2, false, 750.0f, kNone, kNull, 2},
        {"no user", {11, 13}, 4, false, 0.0f, kNone, kNull, 2},
        {"no user's main object", {11, 5}, 4, false, 0.0f, kNone, kNull, 2},
        {"a number register", {11, 7}, 2, false, 3.0f, kNone, kNull, 2},
        {"a text register", {11, 8}, 3, false, 0.0f, kNone, kX, 2},
        {"a boolean register", {11, 9}, 1, true, 0.0f, kNone, kNull, 2},
        {"an empty register", {11, 10}, 0, false, 0.0f, kNone, kNull, 2},
        {"register 6", {11, 15}, 2, false, 8.5f, kNone, kNull, 2},
        {"a selector naming nothing", {11, 18}, 11, false, 0.0f, kNone, kNull, 2},
        {"selector 0", {11, 0}, 11, false, 0.0f, kNone, kNull, 2},
        {"the end byte", {255, 1}, 255, false, 0.0f, kNone, kNull, 1},
        {"a byte that is no tag", {0, 1}, 0, false, 0.0f, kNone, kNull, 1},
        {"tag 12", {12, 1}, 12, false, 0.0f, kNone, kNull, 1},
    };
    for (const auto& c : aCases)
    {
        SetBytes(c.aBytes);
        EXPECT_EQ(c.iKind, pAction->CommandCheck_Type()) << c.pWhat;
        EXPECT_EQ(0u, pAction->GetProgram().GetReadPosition()) << c.pWhat << ": checking does not move";

        EXPECT_EQ(c.bBoolean, pAction->CommandRead_Boolean()) << c.pWhat;
        EXPECT_EQ(c.iLength, pAction->GetProgram().GetReadPosition()) << c.pWhat;

        // Each reader moves the position, so it is put back before the next one reads the same
        // argument.
        pAction->GetProgram().SetReadPosition(0);
        // Exact comparison works because the expected values have exact float forms; the press
        // position 0.125 times 1000 is exactly 125.
        EXPECT_EQ(c.fNumber, pAction->CommandRead_Number()) << c.pWhat;
        EXPECT_EQ(c.iLength, pAction->GetProgram().GetReadPosition()) << c.pWhat;

        pAction->GetProgram().SetReadPosition(0);
        const void* p = pAction->CommandRead_Pointer();
        // Stored text is returned in place: its characters start at byte 5, after the tag and the
        // four length bytes. The pointer therefore lasts only as long as the program's buffer is
        // unchanged.
        const void* pExpected = c.ePointer == kElement     ? (const void*)pElement
                                : c.ePointer == kTextBytes ? pAction->GetProgram().GetData() + 5
                                                           : nullptr;
        EXPECT_EQ(pExpected, p) << c.pWhat;
        EXPECT_EQ(c.iLength, pAction->GetProgram().GetReadPosition()) << c.pWhat;

        pAction->GetProgram().SetReadPosition(0);
        const char* s = pAction->CommandRead_String();
        const char* aTexts[] = {nullptr, "", "ab", "x"};
        if (c.eText == kNull)
            EXPECT_EQ(nullptr, s) << c.pWhat;
        else
            EXPECT_STREQ(aTexts[c.eText], s) << c.pWhat;
        EXPECT_EQ(c.iLength, pAction->GetProgram().GetReadPosition()) << c.pWhat;
    }
}

TEST_F(HUDActionTest, ByteArgumentsTruncateSaturateAndKeepTheLowByte)
{
    // The fraction is dropped first, then the low byte is kept: 300 is 256 + 44 and gives 44. The
    // low byte of 1e12 is itself 0, so 255 shows that the value was capped before the low byte was
    // taken. Negative numbers and NAN give 0.
    const struct
    {
        float f;
        uint8_t i;
    } aCases[] = {
        {255.9f, 255}, {256.0f, 0}, {300.0f, 44}, {-1.0f, 0}, {1e12f, 255}, {NAN, 0}, {3.99f, 3},
    };
    for (const auto& c : aCases)
    {
        pAction->GetProgram().Empty();
        Program(pAction).Command(9).Number(c.f).End();
        // Position 1 skips the command number, so the read starts at the argument's tag.
        pAction->GetProgram().SetReadPosition(1);
        EXPECT_EQ(c.i, pAction->CommandRead_Byte()) << c.f;
    }
}

TEST_F(HUDActionTest, ArgumentsThatDoNotFitReadAsNothing)
{
    HUDElement* pElement = Make(HUDElement::kTypeLabel);
    const Bytes aAddress = AddressBytes(pElement);
    // Each row promises more than it holds: the float has two of its four bytes, the address lacks
    // its last one, and a text claims nine bytes where three follow.
    const struct
    {
        const char* pWhat;
        Bytes aBytes;
    } aCases[] = {
        {"a float cut short", {8, 0, 0}},
        {"an address cut short", Concat({{10}, Bytes(aAddress.begin(), aAddress.end() - 1)})},
        {"text longer than the program", {9, 9, 0, 0, 0, 'a', 'b', 0}},
        {"text without its terminator", {9, 2, 0, 0, 0, 'a', 'b'}},
        {"a length cut short", {9, 2, 0}},
        {"a runtime value without selector", {11}},
        {"nothing at all", {}},
    };
    for (const auto& c : aCases)
    {
        SetBytes(c.aBytes);
        EXPECT_EQ(nullptr, pAction->CommandRead_String()) << c.pWhat;
        // A failed read moves to the end of the program, so a following read finds nothing instead
        // of taking leftover payload bytes for tags.
        EXPECT_EQ(c.aBytes.size(), pAction->GetProgram().GetReadPosition()) << c.pWhat << ": at the end";
        pAction->GetProgram().SetReadPosition(0);
        EXPECT_EQ(nullptr, pAction->CommandRead_Pointer()) << c.pWhat;
        pAction->GetProgram().SetReadPosition(0);
        EXPECT_EQ(0.0f, pAction->CommandRead_Number()) << c.pWhat;
        pAction->GetProgram().SetReadPosition(0);
        EXPECT_FALSE(pAction->CommandRead_Boolean()) << c.pWhat;
    }
}

TEST_F(HUDActionTest, CallArgumentsFillRegistersOneToEightAndCopiesFiveToEight)
{
    // The values 0 to 7 land in registers 1 to 8, so register i holds i - 1; the pushes of 8 and 9
    // have no register left.
    for (int i = 0; i < 10; i++) pAction->PushCallArgumentNumber((float)i);
    EXPECT_EQ(8, pAction->GetArgumentCount()) << "arguments past the eighth are dropped";
    for (uint32 i = 1; i <= 8; i++)
    {
        EXPECT_EQ(HUDAction::kArgumentNumber, pAction->GetRegister(i).iKind);
        EXPECT_EQ((float)(i - 1), pAction->GetRegister(i).GetNumber());
    }
    EXPECT_FALSE(pAction->PushCallArgumentString("late"));

    pAction->ClearCallArguments();
    EXPECT_EQ(0, pAction->GetArgumentCount());
    for (uint32 i = 1; i <= 8; i++) EXPECT_EQ(HUDAction::kArgumentNone, pAction->GetRegister(i).iKind);

    // Indexes 0 to 3 stand for registers 5 to 8, and 4 and 255 must change nothing. In eight bits
    // 255 + 5 would wrap to 4, which the check of registers 1 to 4 would catch. Register 7 stays
    // empty because index 2 is not set.
    pAction->RegisterSet_String(0, "five");
    pAction->RegisterSet_Number(3, 8.0f);
    pAction->RegisterSet_Boolean(1, true);
    pAction->RegisterSet_String(4, "beyond");
    pAction->RegisterSet_Number(255, 1.0f);
    EXPECT_STREQ("five", pAction->GetRegister(5).GetString());
    EXPECT_TRUE(pAction->GetRegister(6).GetBoolean());
    EXPECT_EQ(HUDAction::kArgumentNone, pAction->GetRegister(7).iKind);
    EXPECT_EQ(8.0f, pAction->GetRegister(8).GetNumber());
    for (uint32 i = 1; i <= 4; i++) EXPECT_EQ(HUDAction::kArgumentNone, pAction->GetRegister(i).iKind);

    // A register's own text copied onto itself survives the copy.
    pAction->RegisterSet_String(0, pAction->GetRegister(5).GetString());
    // The source pointer lay in the register being written, so a setter that freed the old text
    // before copying would read freed memory.
    EXPECT_STREQ("five", pAction->GetRegister(5).GetString());
}
