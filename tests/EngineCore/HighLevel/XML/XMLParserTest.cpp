// Text to tree and back: the reader's cases and errors, its limits on
// outside input, and print-parse-print stability over generated trees.
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLParser.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include "support/LogCapture.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Copies the text out before the local String goes away. A refused dump marks the calling test as
// failed but does not stop it.
std::string Printed(const XMLObject& oDoc)
{
    String s;
    EXPECT_TRUE(oDoc.DumpToString(s));
    return s.GetBuffer();
}

// The text in a heap block of exactly its size, so that AddressSanitizer
// sees any read past the terminator.
std::unique_ptr<char[]> Exact(const std::string& s)
{
    // One byte more than the text for its terminator: "abc" takes four. A std::string may have
    // spare capacity behind its text, where a read too far would go unnoticed.
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

//------------------------------------------------------------------------------
// Documents that read and print back
//------------------------------------------------------------------------------
struct PrintCase
{
    const char* pText;
    // Serves twice: as the expected output for pText and as the input of the second round, which
    // has to print it unchanged.
    const char* pPrinted;
};

TEST(XMLParser, ReadsAndPrintsTheseDocuments)
{
    // An element prints its children first, each after a tab, then its own value, then a line
    // break and the end tag. So "<a><b/>tail</a>" keeps both b and the text, while in
    // "<a>text<b/></a>" the text comes first, the element becomes a plain value and b is dropped.
    const PrintCase aCases[] = {
        {"<a/>", "<a/>"},
        {"<?xml version=\"1.0\"?><root a=\"1\"><b>x</b><c/></root>",
         "<?xml version=\"1.0\" ?><root a=\"1\" >\t<b>x</b>\t<c/>\r\n</root>"},
        {"<a>text<b/></a>", "<a>text</a>"},
        {"<a><b/>tail</a>", "<a>\t<b/>tail\r\n</a>"},
        {"<a><!-- note --><b/></a>", "<a>\t<!-- note -->\t<b/>\r\n</a>"},
        {"<a x/>", "<a x=\"\" />"},
        {"<a x=1 y=\"2\"/>", "<a x=\"1\" y=\"2\" />"},
        {"<a>&amp; &lt;b&gt;</a>", "<a>&amp; &lt;b&gt;</a>"},
        {"<a>1 \\< 2</a>", "<a>1 \\< 2</a>"},
        {"<a t=\"say \\\"hi\\\"\"/>", "<a t=\"say \\\"hi\\\"\" />"},
        // Blanks at the ends stay; tabs and line breaks go.
        {"<a>\r\n\t x y \t\n</a>", "<a> x y </a>"},
        {"<a>   </a>", "<a/>"},
        {"<r>\n  <a k='v'>1</a>\n  <b/>\n</r>", "<r>\t<a k=\"v\" >1</a>\t<b/>\r\n</r>"},
        // Prolog and trailing nodes stay on the document, in order.
        {"<!DOCTYPE html><!-- c --><?pi x?><h/><!-- after -->",
         "<!DOCTYPE html><!-- c --><?pi x=\"\" ?><h/><!-- after -->"},
        {"<a><![CDATA[ <raw> ]]></a>", "<a>\t<![CDATA[ <raw> ]]>\r\n</a>"},
        {"<a><![cdata[x]]><!doctype y></a>", "<a>\t<![CDATA[x]]>\t<!DOCTYPE y>\r\n</a>"},
        // Repeated attribute names are kept.
        {"<a x='1' x='2'/>", "<a x=\"1\" x=\"2\" />"},
        // Attributes on several lines.
        {"<a\n  x='1'\n  flag\n  y='2'/>", "<a x=\"1\" flag=\"\" y=\"2\" />"},
        // Anything after the root and its trailing nodes is ignored.
        {"<a/> junk <b/>", "<a/>"},
        // A value holding double quotes goes between single ones.
        {"<a t='say \"hi\"'/>", "<a t='say \"hi\"' />"},
        // Text before the first tag is skipped.
        {"junk<a/>", "<a/>"},
    };
    for (const PrintCase& c : aCases)
    {
        // A new document for each case, so that no tree, setting or error carries over from the
        // case before.
        XMLObject oDoc;
        ASSERT_TRUE(oDoc.CreateFromString(c.pText)) << c.pText;
        EXPECT_EQ(c.pPrinted, Printed(oDoc)) << c.pText;
        // What the engine writes reads back to the same text.
        XMLObject oAgain;
        ASSERT_TRUE(oAgain.CreateFromString(Printed(oDoc).c_str())) << c.pText;
        EXPECT_EQ(c.pPrinted, Printed(oAgain)) << c.pText;
    }
}

TEST(XMLParser, BuildsTheTreeTheTextDescribes)
{
    XMLObject oDoc;
    ASSERT_TRUE(oDoc.CreateFromString("<?xml version=\"1.0\"?><root a=\"1\"><b>x</b><c/></root>"));
    // The document node stands above the root element. Prolog nodes, the root and trailing nodes
    // are its children in text order, so here the processing instruction is child 0 and the root
    // is child 1.
    const XMLNode& oTop = oDoc.GetDocumentNode();
    ASSERT_EQ(2u, oTop.GetChildCount());
    const XMLNode* pPI = oTop.GetChild(0u);
    EXPECT_EQ((uint32)XMLNode::kKindProcessingInstruction, pPI->GetKind());
    EXPECT_STREQ("xml", pPI->GetName().GetBuffer());
    EXPECT_STREQ("1.0", pPI->Attribute("version"));

    const XMLNode* pRoot = oDoc.RootElement();
    // RootElement passes over the processing instruction and gives the element itself, not a copy.
    // GetPosition is the index among the parent's children, which is why it is 1 here.
    ASSERT_EQ(oTop.GetChild(1u), pRoot);
    EXPECT_EQ(1u, pRoot->GetPosition());
    EXPECT_EQ(&oTop, pRoot->Parent());
    EXPECT_STREQ("1", pRoot->Attribute("a"));
    ASSERT_EQ(2u, pRoot->GetChildCount());
    EXPECT_STREQ("b", pRoot->GetChild(0u)->GetName().GetBuffer());
    EXPECT_STREQ("x", pRoot->GetChildValue("b"));
    EXPECT_EQ(pRoot, pRoot->GetChild(1u)->Parent());
    EXPECT_EQ(1u, pRoot->GetChild(1u)->GetPosition());
    EXPECT_EQ(0u, pRoot->GetChild("c")->GetAttrCount());

    // Text ahead of the first child ends the reading of children: b leaves no node behind, and the
    // count is 0.
    ASSERT_TRUE(oDoc.CreateFromString("<a>text<b/></a>"));
    EXPECT_STREQ("text", oDoc.RootElement()->GetValue().GetBuffer());
    EXPECT_EQ(0u, oDoc.RootElement()->GetChildCount());

    // With the child first, both stay. The text after it becomes the value of a, not a node of its
    // own.
    ASSERT_TRUE(oDoc.CreateFromString("<a><b/>tail</a>"));
    EXPECT_STREQ("tail", oDoc.RootElement()->GetValue().GetBuffer());
    EXPECT_EQ(1u, oDoc.RootElement()->GetChildCount());

    ASSERT_TRUE(oDoc.CreateFromString("<a><!-- note --><b/></a>"));
    // A comment takes a place among the children like an element does, so b moves to index 1. Its
    // value is what lies between the markers, blanks included.
    const XMLNode* pComment = oDoc.RootElement()->GetChild(0u);
    EXPECT_EQ((uint32)XMLNode::kKindComment, pComment->GetKind());
    EXPECT_STREQ("#COMMENT", pComment->GetName().GetBuffer());
    EXPECT_STREQ(" note ", pComment->GetValue().GetBuffer());
    EXPECT_STREQ("b", oDoc.RootElement()->GetChild(1u)->GetName().GetBuffer());

    // An unquoted value ends at the blank. An attribute without a value still exists and reads as
    // an empty string.
    ASSERT_TRUE(oDoc.CreateFromString("<a x=1 y=\"2\" z/>"));
    EXPECT_STREQ("1", oDoc.RootElement()->Attribute("x"));
    EXPECT_STREQ("2", oDoc.RootElement()->Attribute("y"));
    EXPECT_STREQ("", oDoc.RootElement()->Attribute("z"));

    // References and escapes are kept as written.
    ASSERT_TRUE(oDoc.CreateFromString("<a v='&amp;'>x &amp; y \\<z</a>"));
    // No entity table is set, so "&amp;" stays five characters long, and the backslash stays in
    // front of the '<'. Printing can then write the value as it is.
    EXPECT_STREQ("x &amp; y \\<z", oDoc.RootElement()->GetValue().GetBuffer());
    EXPECT_STREQ("&amp;", oDoc.RootElement()->Attribute("v"));
}

// Inputs the fuzz target found: each printed document reads back to the same
// text.
TEST(XMLParser, FuzzFindingsReadBackAfterPrinting)
{
    // bTrim and bAcceptMismatch are the parse settings the case needs. They are applied on both
    // passes, since the printed text is read under the same rules as the input.
    struct Finding
    {
        const char* pText;
        bool bTrim;
        bool bAcceptMismatch;
        const char* pPrinted;
    };
    // In the escape cases the number of backslashes decides. After x and one backslash the tab is
    // escaped and stays. After x and two, the second backslash is the escaped one, so the tab is
    // an ordinary trailing tab and goes.
    const Finding aFindings[] = {
        // An element name with a vertical tab: its end tag ends where a start
        // tag's name ends, not at every white-space byte.
        {"<a\vb>x</a\vb>", false, false, "<a\vb>x</a\vb>"},
        {"<a\vb><c/></a\vb>", false, true, "<a\vb>\t<c/>\r\n</a\vb>"},
        // A byte after the escape stays, even white space at the end: the
        // value must not end in a bare escape that would take the '<' of the
        // end tag the printer writes after it.
        {"<a>x\\\t</a>", false, false, "<a>x\\\t</a>"},
        {"<a> x\\ </a>", true, false, "<a>x\\ </a>"},
        {"<a>x\\\\\t</a>", false, false, "<a>x\\\\</a>"},
    };
    for (const Finding& c : aFindings)
    {
        // Pass 0 reads the input and pass 1 reads the expected output. Both must print the same
        // text.
        for (int iPass = 0; iPass < 2; iPass++)
        {
            XMLObject oDoc;
            // Settings belong in the document's ParseInfo before the parse. CreateFromString drops
            // an old error but leaves these flags in force.
            oDoc.GetParseInfo().bTrimSpaces = c.bTrim;
            oDoc.GetParseInfo().bAcceptMismatchedEndTags = c.bAcceptMismatch;
            ASSERT_TRUE(oDoc.CreateFromString(iPass ? c.pPrinted : c.pText)) << c.pText;
            EXPECT_EQ(c.pPrinted, Printed(oDoc)) << c.pText;
        }
    }
}

//------------------------------------------------------------------------------
// Errors
//------------------------------------------------------------------------------
struct ErrorCase
{
    const char* pText;
    uint32 iCode;         // 0: fails without a recorded error
    const char* pMessage; // null when no error is recorded
};

TEST(XMLParser, FailsOnBrokenDocumentsWithTheFirstError)
{
    // In these rows code 2 goes with something left open, 3 with an end tag that does not fit and
    // 4 with a bad attribute. Messages are compared byte for byte, blanks and spelling included,
    // so a change to the parser's wording has to be made here too.
    const ErrorCase aCases[] = {
        {"<a>", 2, " not closed "},
        {"<a/x>", 2, "Element must be closed."},
        {"<a></b>", 3, "not wel-formed."},
        {"<a><b></a></b>", 3, "not wel-formed."},
        {"<a><b/></a", 2, "not closed "},
        {"<a><b/>text", 2, "it must be closed "},
        {"<a x", 4, "attribute has error "},
        {"<!-- open", 2, "comment not closed "},
        {"<a><![CDATA[ open</a>", 2, "CDATA section not closed "},
        {"<!DOCTYPE open", 2, "DOCTYPE declaration not closed "},
        {"<?xml version='1.0'", 2, "processing instruction not closed "},
        {"<a/><!-- after", 2, "comment not closed "},
        // An end tag where the root should start.
        {"</a>", 3, "not wel-formed."},
        // The text ends inside the document.
        {"no tag at all", 0, nullptr},
        {"<abc", 0, nullptr},
        {"<a x='1", 0, nullptr},
        {"<a><b/>", 0, nullptr},
        {"<?xml?>", 0, nullptr},
    };
    for (const ErrorCase& c : aCases)
    {
        // Set up before the parse so that it catches the parse's log lines, and anew for each case
        // so that the count below belongs to this case alone.
        QelTest::LogCapture oLog;
        XMLObject oDoc;
        EXPECT_FALSE(oDoc.CreateFromString(c.pText)) << c.pText;
        EXPECT_TRUE(oDoc.IsEmpty()) << c.pText;
        const ParseInfo& oInfo = oDoc.GetParseInfo();
        EXPECT_EQ(c.iCode, oInfo.iErrorCode) << c.pText;
        // The flag and the code go together: a text that just ends, as "<abc" does, fails with
        // neither of them set.
        EXPECT_EQ(c.iCode != 0, oInfo.bErrorOccurred) << c.pText;
        if (c.pMessage)
        {
            EXPECT_STREQ(c.pMessage, oInfo.sErrorMessage.GetBuffer()) << c.pText;
        }
        // One error line is logged per failed document, also for the cases that record no code.
        EXPECT_EQ(1u, oLog.Texts('E').size()) << c.pText;
        // A document with an error does not print.
        String s;
        // Printing depends on the recorded error, not on the failure. With code 0 the dump
        // succeeds on the empty document; with any other code in the table it is refused.
        EXPECT_EQ(!c.iCode, oDoc.DumpToString(s)) << c.pText;
    }
}

TEST(XMLParser, KeepsTheFirstErrorUntilCleared)
{
    XMLObject oDoc;
    ParseInfo& oInfo = oDoc.GetParseInfo();
    EXPECT_STREQ("no error occurs", oInfo.sErrorMessage.GetBuffer());
    // Kept in a variable because the error position points into the caller's text and is compared
    // with this same pointer below.
    const char* pText = "<a></b>";
    EXPECT_EQ(nullptr, oDoc.Parse(pText));
    // "<a>" takes bytes 0 to 2 and "</b>" bytes 3 to 6, so offset 7 is just behind the end tag
    // that did not match.
    EXPECT_EQ(pText + 7, oInfo.pErrorPosition);
    // A later failure of the same kind of parse does not replace it.
    EXPECT_EQ(nullptr, oDoc.Parse("<a>"));
    // "<a>" on its own would give code 2. The 3 comes from the first text, because Parse does not
    // clear an earlier error.
    EXPECT_EQ(3u, oInfo.iErrorCode);
    EXPECT_EQ(pText + 7, oInfo.pErrorPosition);
    String s;
    EXPECT_FALSE(oDoc.DumpToString(s));
    oDoc.ClearError();
    EXPECT_FALSE(oInfo.bErrorOccurred);
    EXPECT_EQ(0u, oInfo.iErrorCode);
    EXPECT_STREQ("no error occurs", oInfo.sErrorMessage.GetBuffer());
    // The tree has not changed between the two dumps. Clearing the error is enough to make the
    // document printable again.
    EXPECT_TRUE(oDoc.DumpToString(s));
}

TEST(XMLParser, ANewTextStartsWithoutTheOldError)
{
    XMLObject oDoc;
    // Unlike Parse, CreateFromString starts with a clean error state, so no ClearError is needed
    // between the two texts.
    EXPECT_FALSE(oDoc.CreateFromString("<a>"));
    EXPECT_TRUE(oDoc.CreateFromString("<a/>"));
    EXPECT_FALSE(oDoc.GetParseInfo().bErrorOccurred);
    EXPECT_EQ("<a/>", Printed(oDoc));
}

TEST(XMLParser, AFailedParseLeavesTheDocumentAsItWas)
{
    XMLObject oDoc;
    ASSERT_TRUE(oDoc.CreateFromString("<keep/>"));
    // The prolog nodes read before the failure do not stay either.
    EXPECT_EQ(nullptr, oDoc.Parse("<?pi?><!-- c --><a>"));
    // The failed parse recorded an error, and the dump in Printed would be refused while it
    // stands. The tree is still the old one: Parse puts nothing in place until it succeeds,
    // whereas a failed CreateFromString leaves the document empty.
    oDoc.ClearError();
    EXPECT_EQ("<keep/>", Printed(oDoc));
}

TEST(XMLParser, MismatchedEndTagsCanBeAccepted)
{
    XMLObject oDoc;
    oDoc.GetParseInfo().bAcceptMismatchedEndTags = true;
    ASSERT_TRUE(oDoc.CreateFromString("<a></b>"));
    EXPECT_STREQ("a", oDoc.RootElement()->GetName().GetBuffer());
    // One of the two end tags behind the 1 is surplus, yet d still becomes the second child of a:
    // the extra tag does not close a. The flag set above also holds for this second text.
    ASSERT_TRUE(oDoc.CreateFromString("<a><b>1</c></b><d/></a>"));
    EXPECT_EQ("<a>\t<b>1</b>\t<d/>\r\n</a>", Printed(oDoc));
}

//------------------------------------------------------------------------------
// Settings
//------------------------------------------------------------------------------
TEST(XMLParser, TrimsBlanksOnlyWhenAsked)
{
    XMLObject oDoc;
    ASSERT_TRUE(oDoc.CreateFromString("<a v=' 1 '> x </a>"));
    EXPECT_STREQ(" x ", oDoc.RootElement()->GetValue().GetBuffer());
    EXPECT_STREQ(" 1 ", oDoc.RootElement()->Attribute("v"));
    // One flag covers element values and attribute values alike. Without it blanks are kept at
    // both ends.
    oDoc.GetParseInfo().bTrimSpaces = true;
    ASSERT_TRUE(oDoc.CreateFromString("<a v=' 1 '> x </a>"));
    EXPECT_STREQ("x", oDoc.RootElement()->GetValue().GetBuffer());
    EXPECT_STREQ("1", oDoc.RootElement()->Attribute("v"));
}

TEST(XMLParser, ConvertsReferencesThroughAGivenTable)
{
    XMLObject oDoc;
    // A ParseInfo handed to Parse supplies the settings for that call, so the document's own one
    // needs no entity table.
    ParseInfo oInfo;
    oInfo.pEntityTable = &XMLEntityTable::GetStandard();
    ASSERT_NE(nullptr, oDoc.Parse("<a v='&quot;&amp;'>&lt;b&gt; &unknown;</a>", &oInfo));
    // "&lt;" and "&gt;" are in the table and become single characters. "&unknown;" is not, and
    // stays as written instead of failing the parse.
    EXPECT_STREQ("<b> &unknown;", oDoc.RootElement()->GetValue().GetBuffer());
    EXPECT_STREQ("\"&", oDoc.RootElement()->Attribute("v"));
    // Printing with the same table gives the references back.
    DisplayOptions oOptions;
    oOptions.pEntityTable = &XMLEntityTable::GetStandard();
    // Each '&' in the value is written as "&amp;", also the one that starts "&unknown;", so for an
    // unknown name the output differs from the source. The double quote in the attribute becomes
    // "&quot;", which lets double quotes enclose the value.
    EXPECT_STREQ("<a v=\"&quot;&amp;\" >&lt;b&gt; &amp;unknown;</a>",
                 oDoc.RootElement()->GetXML(oOptions).GetBuffer());
}

TEST(XMLParser, ReportsProgressOverTheText)
{
    // Static, so that the lambda below can count without capturing anything. A lambda with no
    // capture converts to a plain function pointer. The value outlives the test, hence the reset
    // before use when tests are repeated.
    static int iCalls;
    iCalls = 0;
    XMLObject oDoc;
    oDoc.SetNotificationFunction([] { iCalls++; });
    const char* pText = "<a><b/><c/></a>";
    ASSERT_TRUE(oDoc.CreateFromString(pText));
    // Progress is counted in bytes of text: the maximum here is 15, and a finished parse has the
    // value stand at the maximum.
    EXPECT_EQ(strlen(pText), oDoc.GetProgressMax());
    EXPECT_EQ(oDoc.GetProgressMax(), oDoc.GetProgressValue());
    // The maximum, one per element load (a, b, c) and the end.
    EXPECT_EQ(5, iCalls);
}

//------------------------------------------------------------------------------
// Limits on outside input
//------------------------------------------------------------------------------
std::string Nested(uint32 iDepth)
{
    // The opening tags come first, then as many closing ones: a depth of 2 gives "<e><e></e></e>".
    // The depth includes the root.
    std::string s;
    for (uint32 i = 0; i < iDepth; i++) s += "<e>";
    for (uint32 i = 0; i < iDepth; i++) s += "</e>";
    return s;
}

TEST(XMLParser, NestingBeyondTheLimitFailsWithALoggedError)
{
    XMLObject oDoc;
    // A depth equal to the limit still reads. The count below covers descendants at each level but
    // not the root, hence one less than the depth.
    ASSERT_TRUE(oDoc.CreateFromString(Nested(XMLDoc::kMaxDepth).c_str()));
    EXPECT_EQ(XMLDoc::kMaxDepth - 1, oDoc.RootElement()->GetSubChildCount());

    // One level too many checks the exact border. A million levels check that the parser gives up
    // at the limit and does not follow the nesting down until the stack runs out.
    for (uint32 iDepth : {XMLDoc::kMaxDepth + 1, 1000000u})
    {
        QelTest::LogCapture oLog;
        EXPECT_FALSE(oDoc.CreateFromString(Nested(iDepth).c_str()));
        EXPECT_EQ((uint32)ParseInfo::kErrorTooDeep, oDoc.GetParseInfo().iErrorCode);
        // Fatal when the count is wrong, because the next line reads element 0.
        ASSERT_EQ(1u, oLog.Texts('E').size());
        EXPECT_NE(std::string::npos, oLog.Texts('E')[0].find("nested too deeply"));
        EXPECT_TRUE(oDoc.IsEmpty());
    }
}

TEST(XMLParser, NoPrefixOfADocumentReadsPastItsEnd)
{
    // Holds one of each construct the reader handles differently: instruction, doctype, comment,
    // CDATA, attributes with double, single and no quotes or no value at all, an escaped '<', an
    // empty element and an end tag with a blank in it. Each cut then ends inside or between them.
    const std::string sText = "<?xml version='1.0'?><!DOCTYPE d><!-- c --><r a=\"1\" b='2' c=3 d>"
                              "<x>t\\<ext</x><![CDATA[raw]]><y/><z k=v>tail</z></r ><!-- end -->";
    // Up to and including the full size, so the empty text and the whole document are read as
    // well.
    for (size_t n = 0; n <= sText.size(); n++)
    {
        // A backslash as the last byte has nothing to escape. A scanner that steps over the escape
        // and the byte after it would jump past the terminator.
        for (bool bEscapeAtEnd : {false, true})
        {
            const std::string sPrefix = sText.substr(0, n) + (bEscapeAtEnd ? "\\" : "");
            std::unique_ptr<char[]> pText = Exact(sPrefix);
            XMLObject oDoc;
            // Odd lengths accept mismatched end tags and even ones do not, so both ways of
            // handling an end tag meet shortened texts.
            oDoc.GetParseInfo().bAcceptMismatchedEndTags = (n & 1) != 0;
            // The result does not matter here. The test is about which bytes are read, and a read
            // too far shows up when AddressSanitizer is on.
            oDoc.CreateFromString(pText.get());
        }
    }
}

TEST(XMLParser, ReadsAndFreesEverythingItAllocates)
{
    // Made before the document and asked after the inner block has destroyed it, so that whatever
    // is still allocated then was left behind.
    QelTest::MemoryCheck oCheck;
    {
        XMLObject oDoc;
        // One good text and three that fail at different points: a wrong end tag, an open
        // attribute value and an open trailing comment. Trees built halfway must be freed too, and
        // the shared document has to release what the text before left in it.
        for (const char* p : {"<r a='1'><b>x</b><!-- c --><?p q?></r>", "<r><b></r>", "<a x='1", "<a/><!--"})
        {
            oDoc.CreateFromString(p);
            String s;
            oDoc.DumpToString(s);
        }
    }
    oCheck.Expect();
}

// A name or short value read again is stored once: the elements and
// attributes that carry it hold one buffer. Every edit of one of them
// leaves the others as they were read.
TEST(XMLParser, ATextReadAgainIsStoredOnceAndEditedApart)
{
    QelTest::MemoryCheck oCheck;
    {
        XMLObject oDoc;
        ASSERT_TRUE(oDoc.CreateFromString(
            "<r><STEP time=\"1\" model=\"5\">x</STEP><STEP time=\"2\" model=\"5\">y</STEP>"
            "<STEP time=\"3\" model=\"5\">x</STEP><STEP time=\"4\" model=\"5\">x</STEP></r>"));
        XMLNode* pRoot = oDoc.RootElement();
        ASSERT_EQ(4u, pRoot->GetChildCount());
        XMLNode* a[4];
        for (uint32 i = 0; i < 4; i++) a[i] = pRoot->GetChild(i);
        // EXPECT_EQ on two char pointers compares addresses, not contents. Equal addresses mean
        // that both nodes hold the same buffer.
        EXPECT_EQ(a[0]->GetName().GetBuffer(), a[3]->GetName().GetBuffer());
        EXPECT_EQ(a[0]->GetAttr(0u)->GetName().GetBuffer(), a[3]->GetAttr(0u)->GetName().GetBuffer());
        EXPECT_EQ(a[0]->GetAttr(1u)->GetValue().GetBuffer(), a[3]->GetAttr(1u)->GetValue().GetBuffer());
        // Elements 0 and 2 both have the value "x"; element 1 has "y" and takes no part.
        EXPECT_EQ(a[0]->GetValue().GetBuffer(), a[2]->GetValue().GetBuffer());

        // Each edit keeps the length, the case a shared text could not take
        // in place.
        a[0]->SetName("BASS");
        a[1]->GetAttr(0u)->SetName("TIME");
        a[1]->GetAttr(1u)->SetValue("6");
        // SetAttribute finds the attribute by name and replaces its value. The printed text below
        // shows one model in the third element, not two.
        a[2]->SetAttribute("model", "7");
        a[2]->SetValue("z");
        a[3]->GetAttr(1u)->SetName(String("MODEL"));
        // One comparison covers all the edits. A write into a shared buffer would turn up in an
        // element that was not edited, such as BASS in place of a STEP.
        EXPECT_EQ("<r>\t<BASS time=\"1\" model=\"5\" >x</BASS>\t<STEP TIME=\"2\" model=\"6\" >y</STEP>"
                  "\t<STEP time=\"3\" model=\"7\" >z</STEP>\t<STEP time=\"4\" MODEL=\"5\" >x</STEP>\r\n</r>",
                  Printed(oDoc));
        // A node renamed after its own name again: the others keep theirs.
        a[3]->SetName(a[1]->GetName());
        // Renaming the element the name was taken from must not reach back into element 3, which
        // was just given that same text.
        a[1]->SetName("PETS");
        EXPECT_STREQ("STEP", a[3]->GetName().GetBuffer());
        EXPECT_STREQ("STEP", a[2]->GetName().GetBuffer());
        // A copy and a parse over the document free what they replace.
        XMLObject oCopy;
        ASSERT_TRUE(oCopy.Copy(oDoc));
        // The parse replaces the tree that pRoot and a[] point into, so neither may be used from
        // here on. The checks below read the copy, which must still hold the edited texts.
        ASSERT_TRUE(oDoc.CreateFromString("<STEP model=\"5\"/>"));
        EXPECT_STREQ("6", oCopy.RootElement()->GetChild(1u)->GetAttr(1u)->GetValue().GetBuffer());
        EXPECT_STREQ("STEP", oCopy.RootElement()->GetChild(3u)->GetName().GetBuffer());
    }
    oCheck.Expect();
}

//------------------------------------------------------------------------------
// Print, parse, print again over generated trees
//------------------------------------------------------------------------------
class TreeMaker
{
public:
    // The seed settles the whole tree, so a failing seed named in a test message can be run again
    // by itself.
    explicit TreeMaker(uint32 iSeed) : oRandom(iSeed) {}

    // Gives a node up to three attributes and then either a value or up to four children, not
    // both. It calls itself for each child.
    void Fill(XMLNode& oRoot)
    {
        const uint32 iAttrs = Pick(4);
        for (uint32 i = 0; i < iAttrs; i++) oRoot.AppendAttr(Name().c_str(), Text(true).c_str());
        // The root is filled at depth 0 and a node at depth 6 gets a value without a draw, so a
        // tree has at most seven levels. Above that, one node in four ends as a leaf.
        if (iDepth >= 6 || Pick(4) == 0)
        {
            oRoot.SetValue(Text(false).c_str());
            return;
        }
        const uint32 iChildren = Pick(5);
        for (uint32 i = 0; i < iChildren; i++)
        {
            XMLNode* pChild = oRoot.AppendChild(Name().c_str(), nullptr);
            ASSERT_NE(nullptr, pChild);
            // Raised just for the call and lowered after it, so that the next sibling is filled at
            // the same depth.
            iDepth++;
            Fill(*pChild);
            iDepth--;
        }
    }

    // A plain remainder gives the same tree with each standard library. The results of the
    // standard distributions are left to the implementation.
    uint32 Pick(uint32 n) { return (uint32)(oRandom() % n); }

private:
    std::string Name()
    {
        static const char aFirst[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_:";
        static const char aRest[] = "abcxyz019_-.:";
        // The size of the array includes its terminator, so one is taken off to keep a zero byte
        // out of the name. Names are one to eight characters long.
        std::string s(1, aFirst[Pick(sizeof(aFirst) - 1)]);
        for (uint32 n = Pick(8); n; n--) s += aRest[Pick(sizeof(aRest) - 1)];
        return s;
    }
    // Text that the format can carry: no value begins or ends with a tab or
    // a line break, element text holds no bare '<'.
    std::string Text(bool bAttribute)
    {
        static const char aBytes[] = "abc XYZ 0123 &;.,!?-_=/'\t\n\"\\>#";
        std::string s;
        for (uint32 n = Pick(12); n; n--)
        {
            char c = aBytes[Pick(sizeof(aBytes) - 1)];
            // A backslash goes in as a pair, with '<' or with another backslash. No text can
            // therefore end in a lone escape, and a '<' appears only behind one.
            if (c == '\\')
                s += Pick(2) ? "\\<" : "\\\\";
            else
                s += c;
        }
        // Runs before the trimming below, because dropping a quote can lay bare a tab: a double
        // quote, a tab and x would begin with the tab once the quote is gone. Escape pairs hold no
        // quotes and stay whole.
        if (bAttribute)
        {
            // A value holds one kind of quote at most, so that one fits.
            const char cDrop = Pick(2) ? '"' : '\'';
            std::string t;
            for (char c : s)
                if (c != cDrop) t += c;
            s = t;
        }
        while (!s.empty() && (s[0] == '\t' || s[0] == '\n')) s.erase(0, 1);
        while (!s.empty() && (s.back() == '\t' || s.back() == '\n')) s.pop_back();
        // Blanks alone read back as no value.
        if (s.find_first_not_of(' ') == std::string::npos) s.clear();
        return s;
    }

    std::mt19937 oRandom;
    uint32 iDepth = 0;
};

// The first difference between two trees, or "" when they are the same.
std::string Difference(const XMLNode& a, const XMLNode& b)
{
    const std::string sWhere = std::string("<") + a.GetName().GetBuffer() + ">: ";
    // A node's own data is compared before its children, so the message names the first differing
    // node on the way down.
    if (a.GetKind() != b.GetKind() || !(a.GetName() == b.GetName())) return sWhere + "kind or name";
    if (!(a.GetValue() == b.GetValue()))
        return sWhere + "value '" + a.GetValue().GetBuffer() + "' / '" + b.GetValue().GetBuffer() + "'";
    if (a.GetAttrCount() != b.GetAttrCount() || a.GetChildCount() != b.GetChildCount())
        return sWhere + "attribute or child count";
    // Attributes are compared by index, not by name. Order counts, and generated names may repeat
    // within one element. The counts were found equal above, so the index is valid in both nodes.
    for (uint32 i = 0; i < a.GetAttrCount(); i++)
        if (!(a.GetAttr(i)->GetName() == b.GetAttr(i)->GetName()) ||
            !(a.GetAttr(i)->GetValue() == b.GetAttr(i)->GetValue()))
            return sWhere + "attribute '" + a.GetAttr(i)->GetName().GetBuffer() + "' = '" +
                   a.GetAttr(i)->GetValue().GetBuffer() + "' / '" + b.GetAttr(i)->GetName().GetBuffer() +
                   "' = '" + b.GetAttr(i)->GetValue().GetBuffer() + "'";
    for (uint32 i = 0; i < a.GetChildCount(); i++)
    {
        const std::string s = Difference(*a.GetChild(i), *b.GetChild(i));
        // The first difference found ends the search and is handed up unchanged through the outer
        // calls.
        if (!s.empty()) return s;
    }
    return "";
}

TEST(XMLParser, GeneratedTreesReadBackToTheSameTreeAndText)
{
    // The seeds are fixed, so each run covers the same 3000 trees.
    for (uint32 iSeed = 1; iSeed <= 3000; iSeed++)
    {
        TreeMaker oMaker(iSeed);
        XMLObject oBuilt;
        XMLNode* pRoot = oBuilt.GetDocumentNode().AppendChild("root", nullptr);
        oMaker.Fill(*pRoot);
        // Some documents carry a prolog and a trailing comment.
        if (oMaker.Pick(2))
        {
            XMLObject oProlog;
            // The children are the instruction, a comment, x and the last comment. Index 2, the x,
            // is left out below because the built document has its own root.
            ASSERT_TRUE(oProlog.CreateFromString("<?xml version=\"1.0\"?><!-- head --><x/><!-- tail -->"));
            // Both insertions go directly before the root, so the instruction ends up ahead of the
            // comment, as in the parsed prolog.
            oBuilt.GetDocumentNode().InsertBeforeChild(pRoot, *oProlog.GetDocumentNode().GetChild(0u));
            oBuilt.GetDocumentNode().InsertBeforeChild(pRoot, *oProlog.GetDocumentNode().GetChild(1u));
            oBuilt.GetDocumentNode().AppendChild(*oProlog.GetDocumentNode().GetChild(3u));
        }

        String sFirst;
        ASSERT_TRUE(oBuilt.DumpToString(sFirst));
        XMLObject oRead;
        ASSERT_TRUE(oRead.CreateFromString(sFirst.GetBuffer())) << sFirst.GetBuffer();
        // The trees are compared as well as the texts. Something the printer left out would be
        // missing from both texts alike and show up only here.
        ASSERT_EQ("", Difference(oBuilt.GetDocumentNode(), oRead.GetDocumentNode())) << "seed " << iSeed;
        String sSecond;
        ASSERT_TRUE(oRead.DumpToString(sSecond));
        ASSERT_STREQ(sFirst.GetBuffer(), sSecond.GetBuffer()) << "seed " << iSeed;
    }
}

//------------------------------------------------------------------------------
// Scanning helpers
//------------------------------------------------------------------------------
TEST(XMLParser, ScanningHelpersStopAtTheTerminator)
{
    // The '<' at offset 3 is escaped and the one at offset 5 is not. Offset 7 is the terminator,
    // which the scanners return when nothing is found, in place of a null pointer.
    const char* p = "ab\\<c<d";
    EXPECT_EQ(p + 5, _tcsechr(p, '<', '\\'));
    EXPECT_EQ(p + 3, _tcsechr(p, '<', 0));
    EXPECT_EQ(p + 7, _tcsechr(p, '#', '\\'));
    // The escape is the last byte. The result has to be the terminator at offset 3, not a place
    // beyond it.
    const char* pEscapeLast = "ab\\";
    EXPECT_EQ(pEscapeLast + 3, _tcsechr(pEscapeLast, '<', '\\'));
    EXPECT_EQ(p + 5, _tcsepbrk(p, "<>", '\\'));
    EXPECT_EQ(p + 7, _tcsepbrk(p, "#", '\\'));
    EXPECT_EQ(0, _tcsenicmp("<![cdata[x", "<![CDATA[", 9));
    // The text ends after five characters of the nine asked for, which counts as a difference.
    EXPECT_NE(0, _tcsenicmp("<![cd", "<![CDATA[", 9));
    const char* q = "x<!DocType y";
    EXPECT_EQ(q + 1, _tcseistr(q, "<!DOCTYPE", 0));
    // Not found, so the result is the end of the text: 1 byte for x, 9 for the doctype opening, a
    // blank and y make 12.
    EXPECT_EQ(q + 12, _tcsenistr(q, "?>", 2, 0));
    EXPECT_EQ(p + 2, _tcsskip(p + 2));
    EXPECT_STREQ("x", _tcsskip(" \t\r\nx"));

    // Seven characters with two escapes in them: each backslash that escapes is dropped and the
    // byte behind it kept, which leaves five.
    const char* e = "a\\<b\\\\c";
    char aOut[16];
    EXPECT_EQ(5u, _tcselen('\\', e, e + strlen(e)));
    EXPECT_STREQ("a<b\\c", _tcsecpy(aOut, '\\', e, e + strlen(e)));

    struct SetCase
    {
        const char* pIn;
        bool bTrim;
        const char* pOut;
    };
    // Without trimming, tabs and line breaks go from the ends but blanks stay and protect what
    // lies between them: blank, tab, blank is kept whole. If just blanks remain, the result is
    // empty.
    const SetCase aCases[] = {
        {"\t\r\n x \n", false, " x "}, {" \t ", false, " \t "}, {"\t \t", false, ""}, {"   ", false, ""},
        {"\n  x  \t", true, "x"},      {"", false, ""},
    };
    for (const SetCase& c : aCases)
    {
        // Starts with a text of its own, so that an empty result shows the old one was replaced
        // and not merely left alone.
        String s("old");
        _SetString(c.pIn, c.pIn + strlen(c.pIn), s, c.bTrim);
        EXPECT_STREQ(c.pOut, s.GetBuffer()) << "'" << c.pIn << "'";
    }
    String s("old");
    // The end lies before the start. Such a range counts as empty text.
    _SetString(p + 3, p + 1, s);
    EXPECT_STREQ("", s.GetBuffer());
}

} // namespace

//------------------------------------------------------------------------------
// A document parsed again fills its old nodes, attributes and texts anew
//------------------------------------------------------------------------------
namespace
{
// The two trees have the same shape: kinds, names, values, attributes,
// positions and parent links.
void ExpectSameTree(const XMLNode& a, const XMLNode& b)
{
    // An ASSERT here leaves just this call, and the callers go on with the next child. It guards
    // the loops below, which index both nodes by the counts of a.
    ASSERT_EQ(a.GetKind(), b.GetKind());
    EXPECT_STREQ(a.GetName().GetBuffer(), b.GetName().GetBuffer());
    EXPECT_STREQ(a.GetValue().GetBuffer(), b.GetValue().GetBuffer());
    EXPECT_EQ(a.GetPosition(), b.GetPosition());
    ASSERT_EQ(a.GetAttrCount(), b.GetAttrCount());
    for (uint32 i = 0; i < a.GetAttrCount(); i++)
    {
        EXPECT_STREQ(a.GetAttr(i)->GetName().GetBuffer(), b.GetAttr(i)->GetName().GetBuffer());
        EXPECT_STREQ(a.GetAttr(i)->GetValue().GetBuffer(), b.GetAttr(i)->GetValue().GetBuffer());
    }
    ASSERT_EQ(a.GetChildCount(), b.GetChildCount());
    for (uint32 i = 0; i < a.GetChildCount(); i++)
    {
        // The parent link is checked in b, where the callers pass the reused document. A node
        // filled again must not keep a link to its earlier parent.
        EXPECT_EQ(&b, b.GetChild(i)->Parent());
        ExpectSameTree(*a.GetChild(i), *b.GetChild(i));
    }
}

// For two elements this gives e with id 0 and 1 and k="v" each, or e with the values 0 and 1,
// inside one list element. The running number makes a text left over from another element visible.
std::string ManyElements(uint32 n, bool bAttributes)
{
    std::string s = "<list>";
    for (uint32 i = 0; i < n; i++)
        s += bAttributes ? "<e id=\"" + std::to_string(i) + "\" k=\"v\"/>" : "<e>" + std::to_string(i) + "</e>";
    return s + "</list>";
}
} // namespace

TEST(XMLParser, AReusedDocumentReadsAsAFreshOne)
{
    // The first two texts have values of equal length but different letters, so an old text left
    // in place would be noticed. Two of the texts fail to parse, which also puts a reused document
    // through failure before and after a good text.
    const std::string aTexts[] = {
        "<?xml version=\"1.0\"?><!-- c --><r a=\"1\" b='22'><x k=\"v\">text</x><!-- in --><y/>\n\t<z q>tail</z>\n</r>",
        "<r a=\"9\" b='11'><x k=\"w\">txet</x><y/><z q>liat</z></r>",
        "<other><deep><er x=\"1\" y=\"2\" z=\"3\"/></deep>\n</other>",
        "<r a=\"1\"><b>x</b><!-- c --><?p q=\"1\"?></r>",
        "<a/>",
        "<a x='1'",
        "<r><b></r>",
        "<?pi a=\"1\" b=\"2\" c=\"3\"?><root><c a=\"\" b/><![CDATA[d]]></root><!-- after -->",
        ManyElements(40, true),
        ManyElements(40, false),
    };
    QelTest::MemoryCheck oCheck;
    {
        QelTest::LogCapture oLog;
        for (const std::string& sFirst : aTexts)
        {
            for (const std::string& sSecond : aTexts)
            {
                // Failures inside ExpectSameTree carry the line of the helper, so the trace names
                // the pair of texts. Forty characters are enough to tell them apart without
                // printing the long lists.
                SCOPED_TRACE(sFirst.substr(0, 40) + " then " + sSecond.substr(0, 40));
                XMLObject oFresh, oReused;
                // The result is ignored because some first texts are meant to fail. The new
                // document sets the standard for the second text, in its result, error code and
                // tree.
                oReused.CreateFromString(sFirst.c_str());
                const bool bFresh = oFresh.CreateFromString(sSecond.c_str());
                ASSERT_EQ(bFresh, oReused.CreateFromString(sSecond.c_str()));
                EXPECT_EQ(oFresh.GetParseInfo().iErrorCode, oReused.GetParseInfo().iErrorCode);
                ExpectSameTree(oFresh.GetDocumentNode(), oReused.GetDocumentNode());
                // Printed expects the dump to succeed, which a document with a recorded error
                // refuses.
                if (bFresh)
                {
                    EXPECT_EQ(Printed(oFresh), Printed(oReused));
                }
            }
        }
    }
    oCheck.Expect();
}

// Far more attributes kept than the new text reads, and the other way round.
TEST(XMLParser, AReusedDocumentReadsUnlikeLongTexts)
{
    // The first list has 12000 attributes, the second none and the third 200, so each order of the
    // pairs leaves far too many or far too few old attributes and texts for the next one to fill.
    const std::string aTexts[] = {ManyElements(6000, true), ManyElements(6000, false), ManyElements(100, true)};
    for (const std::string& sFirst : aTexts)
    {
        for (const std::string& sSecond : aTexts)
        {
            XMLObject oFresh, oReused;
            ASSERT_TRUE(oReused.CreateFromString(sFirst.c_str()));
            ASSERT_TRUE(oFresh.CreateFromString(sSecond.c_str()));
            ASSERT_TRUE(oReused.CreateFromString(sSecond.c_str()));
            ExpectSameTree(oFresh.GetDocumentNode(), oReused.GetDocumentNode());
        }
    }
}
