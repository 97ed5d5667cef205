// The document that owners keep: files, file streams and buffers in and out.
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"

#include "EngineCore/LowLevel/Core/TempTree.h"

#include <gtest/gtest.h>

#include <string>

using namespace Torvane::EngineCore;
using QelTest::TempTree;

namespace
{

const char* const kText = "<?xml version=\"1.0\"?><root a=\"1\"><b>x</b><c/></root>";
// The printer's layout differs from kText: a blank before "?>" and before the ">" of a tag with
// attributes, a tab before each child, a line break before the parent's end tag. A match therefore
// shows that the text went through the tree.
const char* const kPrinted = "<?xml version=\"1.0\" ?><root a=\"1\" >\t<b>x</b>\t<c/>\r\n</root>";

// ASSERT macros need a void function, so a refused dump is only recorded here and the test runs
// on.
std::string Printed(const XMLObject& oDoc)
{
    String s;
    EXPECT_TRUE(oDoc.DumpToString(s));
    return s.GetBuffer();
}

TEST(XMLObject, ReadsAndWritesFiles)
{
    TempTree oTree;
    oTree.Write("in.xml", kText);
    XMLObject oDoc;
    ASSERT_TRUE(oDoc.CreateFromFile(oTree.Path("in.xml").c_str()));
    EXPECT_EQ(kPrinted, Printed(oDoc));
    EXPECT_EQ(strlen(kText), oDoc.GetProgressMax());

    ASSERT_TRUE(oDoc.DumpToFile(oTree.Path("out.xml").c_str()));
    EXPECT_EQ(kPrinted, oTree.Read("out.xml"));
    XMLObject oAgain;
    ASSERT_TRUE(oAgain.CreateFromFile(oTree.Path("out.xml").c_str()));
    EXPECT_EQ(kPrinted, Printed(oAgain));

    // Missing, empty and broken files fail and leave the document empty.
    oTree.Write("empty.xml", "");
    oTree.Write("broken.xml", "<a>");
    // On the first pass oAgain still holds the tree of out.xml, so the missing file has something
    // to clear.
    for (const char* pName : {"none.xml", "empty.xml", "broken.xml"})
    {
        EXPECT_FALSE(oAgain.CreateFromFile(oTree.Path(pName).c_str())) << pName;
        EXPECT_TRUE(oAgain.IsEmpty()) << pName;
    }
    EXPECT_FALSE(oAgain.CreateFromFile(nullptr));
}

TEST(XMLObject, ADocumentThatCannotPrintLeavesTheFileAlone)
{
    TempTree oTree;
    oTree.Write("keep.xml", "<old/>");
    XMLObject oDoc;
    EXPECT_FALSE(oDoc.CreateFromString("<a></b>"));
    // The error recorded by the failed parse blocks printing. The save has to find that out before
    // it touches the file, or "<old/>" would be lost.
    EXPECT_FALSE(oDoc.DumpToFile(oTree.Path("keep.xml").c_str()));
    EXPECT_EQ("<old/>", oTree.Read("keep.xml"));
    // Nor does a save into a folder that does not exist report success.
    oDoc.ClearError();
    ASSERT_TRUE(oDoc.CreateFromString("<a/>"));
    EXPECT_FALSE(oDoc.DumpToFile(oTree.Path("no/such/folder/a.xml").c_str()));
}

TEST(XMLObject, LoadsAndSavesThroughFileStreams)
{
    TempTree oTree;
    oTree.Write("in.xml", kText);
    XMLObject oDoc;
    {
        File oFile;
        ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("in.xml").c_str()));
        ASSERT_TRUE(oDoc.Load(oFile));
    }
    EXPECT_EQ(kPrinted, Printed(oDoc));
    {
        File oFile;
        ASSERT_TRUE(oFile.OpenForSave(oTree.Path("saved.xml").c_str()));
        // A byte written ahead of the document shows that Save adds its text at the stream's
        // current position, with nothing in between.
        oFile << (uint8)'#';
        ASSERT_TRUE(oDoc.Save(oFile));
        ASSERT_TRUE(oFile.Close());
    }
    EXPECT_EQ(std::string("#") + kPrinted, oTree.Read("saved.xml"));

    // An empty stream empties the document and succeeds.
    File oEmpty;
    ASSERT_TRUE(oEmpty.OpenForSave(oTree.Path("empty.xml").c_str()));
    // oDoc still holds the tree of in.xml, so IsEmpty shows that Load cleared it. An empty string
    // given to CreateFromString fails instead.
    EXPECT_TRUE(oDoc.Load(oEmpty));
    EXPECT_TRUE(oDoc.IsEmpty());
}

TEST(XMLObject, AppendsItsTextToABuffer)
{
    XMLObject oDoc;
    ASSERT_TRUE(oDoc.CreateFromString(kText));
    Buffer oOut;
    oOut.AddData(3, "abc");
    ASSERT_TRUE(oDoc.DumpToBuffer(oOut));
    // The length comes from GetSize, so a terminator added by the dump would show up as an extra
    // byte.
    EXPECT_EQ(std::string("abc") + kPrinted,
              std::string(reinterpret_cast<const char*>(oOut.GetData()), oOut.GetSize()));

    EXPECT_FALSE(oDoc.CreateFromString(""));
    EXPECT_FALSE(oDoc.CreateFromString(nullptr));
    EXPECT_EQ(oDoc.GetDocument(), static_cast<XMLDoc*>(&oDoc));
    oDoc.Empty();
    EXPECT_TRUE(oDoc.IsEmpty());
    // Printed also expects the dump to succeed: an empty document prints as empty text.
    EXPECT_EQ("", Printed(oDoc));
}

TEST(XMLObject, EveryDocumentCarriesASerialOfItsOwn)
{
    // On the heap, so that it can be deleted before the next document is made. The allocator may
    // then reuse the address, which makes two pointers look alike where the serials differ.
    XMLObject* pFirst = new XMLObject();
    const uint32 iFirst = pFirst->GetSerial();
    ASSERT_TRUE(pFirst->CreateFromString(kText));
    pFirst->Empty();
    EXPECT_EQ(iFirst, pFirst->GetSerial()) << "the document's contents do not change it";
    delete pFirst;
    // A document made where the last one was still gets a new number.
    XMLObject* pSecond = new XMLObject();
    XMLObject oThird;
    EXPECT_NE(iFirst, pSecond->GetSerial());
    EXPECT_NE(pSecond->GetSerial(), oThird.GetSerial());
    EXPECT_NE(0u, oThird.GetSerial());
    delete pSecond;
}

} // namespace

