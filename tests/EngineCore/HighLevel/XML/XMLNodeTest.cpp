// The XML tree: lookups, attributes, editing, copies, text, entity tables,
// and walks over trees deeper than any stack.
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// A document read from the text (which must parse).
class Doc
{
public:
    // A constructor cannot use ASSERT, which returns a value-less result, so a text that fails to
    // parse is reported with its content and the test goes on.
    explicit Doc(const char* pText) { EXPECT_TRUE(o.CreateFromString(pText)) << pText; }
    XMLNode* Root() { return o.RootElement(); }
    // Prints the whole document, not just the root element, and copies the result into a
    // std::string so that it can be compared with ==.
    std::string Text()
    {
        String s;
        EXPECT_TRUE(o.DumpToString(s));
        return s.GetBuffer();
    }
    // Owns the tree. Node and attribute pointers taken through Root() are good only as long as
    // this object lives and keeps its tree.
    XMLObject o;
};

// Joins the names of the direct children in list order. With one-letter names the result shows the
// order at a glance, such as "abxdef".
std::string Names(const XMLNode& oNode)
{
    std::string s;
    for (uint32 i = 0; i < oNode.GetChildCount(); i++) s += oNode.GetChild(i)->GetName().GetBuffer();
    return s;
}

//------------------------------------------------------------------------------
// Lookups
//------------------------------------------------------------------------------
TEST(XMLNode, AnswersMissingTextsWithNullAndEmptyOnesWithEmptyText)
{
    // The temporary Doc lives until the end of the full expression, so the returned text is still
    // there when it is compared.
    EXPECT_STREQ("", Doc("<a x=\"\"/>").Root()->Attribute("x"));
    EXPECT_EQ(nullptr, Doc("<a/>").Root()->Attribute("x"));
    // A null attribute name asks for the node's own value. That value is empty text, not null,
    // when the node has none, as the next check shows.
    EXPECT_STREQ("hi", Doc("<a>hi</a>").Root()->Attribute(nullptr));
    EXPECT_STREQ("", Doc("<a/>").Root()->Attribute(nullptr));

    Doc d("<r><c v='1.5' n='-7'>t</c><e/></r>");
    XMLNode* r = d.Root();
    EXPECT_STREQ("t", r->GetChildValue("c"));
    EXPECT_STREQ("", r->GetChildValue("e"));
    // Null tells a missing child from one that is there without a value: "e" gives empty text, "x"
    // gives null.
    EXPECT_EQ(nullptr, r->GetChildValue("x"));
    EXPECT_STREQ("1.5", r->GetChildAttrValue("c", "v"));
    EXPECT_EQ(nullptr, r->GetChildAttrValue("c", "w"));
    EXPECT_EQ(nullptr, r->GetChildAttrValue("x", "v"));
    EXPECT_EQ(r->GetChild("c")->GetAttr("v"), r->GetChildAttr("c", "v"));
    EXPECT_STREQ("t", r->GetChildText("c").GetBuffer());
    // GetChildText returns a String instead of a pointer, so here a missing child and an empty one
    // look the same.
    EXPECT_STREQ("", r->GetChildText("x").GetBuffer());

    // Starting from -1 makes it visible whether a call wrote to its output.
    float f = -1;
    int32 i = -1;
    EXPECT_TRUE(r->GetChild("c")->Attribute("v", f));
    EXPECT_FLOAT_EQ(1.5f, f);
    EXPECT_TRUE(r->GetChild("c")->Attribute("n", i));
    EXPECT_EQ(-7, i);
    // A missing attribute returns false and still sets the output to zero, so a caller cannot keep
    // a default in the variable it passes.
    EXPECT_FALSE(r->GetChild("c")->Attribute("z", f));
    EXPECT_FALSE(r->GetChild("c")->Attribute("z", i));
    EXPECT_EQ(0.0f, f);
    EXPECT_EQ(0, i);
}

TEST(XMLNode, LooksUpChildrenByWholeName)
{
    // The positions are a 0, ab 1, a 2, b 3, a 4. The name "ab" is there to catch a lookup that
    // compares just the beginning of a name.
    Doc d("<r><a/><ab/><a k='2'/><b/><a k='3'/></r>");
    XMLNode* r = d.Root();
    EXPECT_EQ(r->GetChild(0), r->GetChild("a"));
    EXPECT_EQ(r->GetChild(1), r->GetChild("ab"));
    // Names are compared with regard to case.
    EXPECT_EQ(nullptr, r->GetChild("A"));
    EXPECT_EQ(nullptr, r->GetChild(5));
    // Indices outside 0 to 4 give null on either side, negative ones included.
    EXPECT_EQ(nullptr, r->GetChild(-1));
    EXPECT_EQ(3u, r->GetChildCount("a"));
    Array<XMLNode*> aFound = r->GetChilds("a");
    ASSERT_EQ(3u, aFound.GetCount());
    EXPECT_STREQ("3", aFound[2]->Attribute("k"));
    EXPECT_EQ(r->GetChild(0), r->FirstChildElement());
    EXPECT_EQ(r->GetChild(3), r->FirstChildElement("b"));
    EXPECT_EQ(r->GetChild(0), r->FirstChild());
    EXPECT_EQ(r->GetChild(4), r->LastChild());
    // Given a node pointer, Find returns its index among the direct children, or -1 for a node
    // that is not one of them.
    EXPECT_EQ(2, r->Find(r->GetChild(2)));
    EXPECT_EQ(-1, r->Find(r));

    XMLNode* a = r->GetChild(0);
    // With a name, the search passes over "ab" at 1 and stops at the next "a" at 2; without one it
    // takes the very next element.
    EXPECT_EQ(r->GetChild(2), a->NextSiblingElement("a"));
    EXPECT_EQ(r->GetChild(1), a->NextSiblingElement());
    EXPECT_EQ(nullptr, r->GetChild(4)->NextSiblingElement());
    EXPECT_EQ(nullptr, r->NextSiblingElement());
    // A node without a parent has no list to walk, so the answer is null.
    EXPECT_EQ(nullptr, XMLNode().NextSiblingElement());
}

TEST(XMLNode, FindsDescendantsDepthFirstInDocumentOrder)
{
    // The first "c" in the text lies deeper than the second. A search level by level would find
    // k='2' first; depth first finds k='1'.
    Doc d("<a><b><c k='1'/></b><c k='2'/></a>");
    EXPECT_STREQ("1", d.Root()->Find("c")->Attribute("k"));
    // Find looks below the node and does not consider the node itself, so the root is found from
    // the document node but not from the root.
    EXPECT_EQ(nullptr, d.Root()->Find("a"));
    EXPECT_EQ(d.Root(), d.o.GetDocumentNode().Find("a"));
    // The count covers all levels below the root: b and the two c nodes make 3.
    EXPECT_EQ(3u, d.Root()->GetSubChildCount());
}

TEST(XMLNode, RootElementIsTheFirstElementOfTheDocument)
{
    // The comment and the processing instruction are nodes of the document too, so the root is not
    // simply its first child.
    Doc d("<!-- first --><?pi?><r/>");
    EXPECT_STREQ("r", d.Root()->GetName().GetBuffer());
    EXPECT_EQ(nullptr, XMLObject().RootElement());
}

//------------------------------------------------------------------------------
// Values and attributes
//------------------------------------------------------------------------------
TEST(XMLNode, WhiteSpaceAloneIsNoValue)
{
    XMLNode oNode;
    oNode.SetValue("x");
    // Blanks alone are not just ignored: they clear the "x" set before.
    oNode.SetValue(String("  \r\n\t "));
    EXPECT_TRUE(oNode.GetValue().IsEmpty());
    // Blanks around real text are kept, so nothing is trimmed.
    oNode.SetValue(" x ");
    EXPECT_STREQ(" x ", oNode.GetValue().GetBuffer());
    // The cast picks the overload taking a C string; a bare nullptr could not be told apart from a
    // String argument by the reader.
    oNode.SetValue((const char*)nullptr);
    EXPECT_TRUE(oNode.GetValue().IsEmpty());
}

TEST(XMLNode, EditsAttributes)
{
    XMLNode oNode;
    oNode.SetName("n");
    // AppendAttr does not look for an attribute of the same name, so the node ends up with two
    // called "a".
    oNode.AppendAttr("a", "1");
    oNode.AppendAttr("a", "2");
    // SetAttribute changes the first attribute of that name, here "1" to "3", and leaves the
    // second at "2". Where the name is new it adds one, as with "i" and "f".
    oNode.SetAttribute("a", "3");
    oNode.SetAttribute("i", -12);
    oNode.SetAttribute("f", 0.5f);
    EXPECT_STREQ("<n a=\"3\" a=\"2\" i=\"-12\" f=\"0.500000\" />", oNode.GetXML().GetBuffer());
    EXPECT_EQ(2u, oNode.GetAttrs("a").GetCount());

    XMLAttr* pAttr = oNode.GetAttr(1);
    // Detaching takes the attribute out of the list without freeing it, so the pointer stays
    // usable. A second detach or a removal then fails, because the node no longer holds it.
    EXPECT_EQ(pAttr, oNode.DetachAttr(pAttr));
    EXPECT_EQ(nullptr, oNode.DetachAttr(pAttr));
    EXPECT_FALSE(oNode.RemoveAttr(pAttr));
    // The detached attribute can be given back and goes to the end. Giving it a second time is
    // refused, which keeps one attribute from being listed twice.
    EXPECT_EQ(pAttr, oNode.AppendAttr(pAttr));
    EXPECT_EQ(nullptr, oNode.AppendAttr(pAttr));
    // Unlike detaching, removing also ends the attribute, so pAttr must not be used after this.
    EXPECT_TRUE(oNode.RemoveAttr(pAttr));
    EXPECT_TRUE(oNode.RemoveAttrAt(0));
    // After the two removals "i" and "f" are left at 0 and 1, so index 2 is past the end.
    EXPECT_FALSE(oNode.RemoveAttrAt(2));
    EXPECT_STREQ("<n i=\"-12\" f=\"0.500000\" />", oNode.GetXML().GetBuffer());
}

TEST(XMLAttr, PrintsWithATrailingBlank)
{
    XMLAttr oAttr;
    EXPECT_TRUE(oAttr.IsEmpty());
    // An attribute without a name prints nothing at all, while one with a name but no value prints
    // an empty pair of quotes.
    EXPECT_STREQ("", oAttr.GetXML().GetBuffer());
    oAttr.SetName("k");
    EXPECT_STREQ("k=\"\" ", oAttr.GetXML().GetBuffer());
    oAttr.SetValue("v");
    // The blank at the end separates attributes when a node prints them in a row, and explains the
    // blank before "/>" in the texts expected from nodes.
    EXPECT_STREQ("k=\"v\" ", oAttr.GetXML().GetBuffer());
    DisplayOptions oOptions;
    oOptions.cQuote = '\'';
    EXPECT_STREQ("k='v' ", oAttr.GetXML(oOptions).GetBuffer());
    oAttr.Empty();
    EXPECT_TRUE(oAttr.IsEmpty());
}

//------------------------------------------------------------------------------
// Editing children
//------------------------------------------------------------------------------
TEST(XMLNode, InsertsChildrenWhereAsked)
{
    XMLNode oRoot;
    // The list grows as b, then bd, abd, abcd, abcde and abcdef.
    XMLNode* b = oRoot.AppendChild("b", nullptr);
    XMLNode* d = oRoot.InsertEndChild(XMLNode::CreateNode("d"));
    XMLNode* a = oRoot.InsertBeforeChild(b, XMLNode::CreateNode("a"));
    XMLNode* c = oRoot.InsertAfterChild(b, XMLNode::CreateNode("c"));
    // A null reference node, or one that is not a child as with oStranger below, does not fail the
    // insert: the new node goes to the end.
    oRoot.InsertAfterChild(nullptr, XMLNode::CreateNode("e"));
    XMLNode oStranger;
    oRoot.InsertBeforeChild(&oStranger, XMLNode::CreateNode("f"));
    EXPECT_EQ("abcdef", Names(oRoot));
    for (XMLNode* p : {a, b, c, d}) EXPECT_EQ(&oRoot, p->Parent());
    // Positions are those at insertion time.
    EXPECT_EQ(0u, b->GetPosition());
    EXPECT_EQ(0u, a->GetPosition());
    // The stored position is not refreshed when others move: b was inserted at 0 and still says 0
    // although a now stands before it. Code needing the real index has to ask the parent's Find.
    EXPECT_EQ(2u, c->GetPosition());

    XMLNode* x = XMLNode::CreateNode("x");
    // ReplaceChild returns the new node and detaches the old one without freeing it, which is why
    // c is alive, without a parent, and can be used again below.
    EXPECT_EQ(x, oRoot.ReplaceChild(c, x));
    EXPECT_EQ("abxdef", Names(oRoot));
    EXPECT_EQ(nullptr, c->Parent());
    EXPECT_EQ(&oRoot, x->Parent());
    // An old node that is not a child: the new one is appended.
    EXPECT_EQ(c, oRoot.ReplaceChild(&oStranger, c));
    EXPECT_EQ("abxdefc", Names(oRoot));

    EXPECT_EQ(a, oRoot.DetachChild(a));
    EXPECT_EQ(nullptr, oRoot.DetachChild(a));
    EXPECT_EQ(nullptr, a->Parent());
    // A detached node belongs to the caller, who must destroy it; the tree no longer will.
    XMLNode::DestroyNode(a);
    EXPECT_TRUE(oRoot.RemoveChild(b));
    EXPECT_FALSE(oRoot.RemoveChild(&oStranger));
    // The list is now b, x, d, e, f, c less the b just removed, so index 4 is c. With c gone,
    // index 4 is past the end and the same call fails.
    EXPECT_TRUE(oRoot.RemoveChildAt(4));
    EXPECT_FALSE(oRoot.RemoveChildAt(4));
    EXPECT_EQ("xdef", Names(oRoot));
}

TEST(XMLNode, ANodeWithAValueAcceptsNoChild)
{
    XMLNode oNode;
    oNode.SetValue("text");
    // Each refused insert leaves the node with the caller, so the same p can be offered again and
    // is destroyed once at the end.
    XMLNode* p = XMLNode::CreateNode("c");
    EXPECT_EQ(nullptr, oNode.AppendChild(p));
    EXPECT_EQ(nullptr, oNode.InsertBeforeChild(nullptr, p));
    EXPECT_EQ(nullptr, oNode.AppendChild("c", "v"));
    EXPECT_EQ(nullptr, oNode.AppendChild(*p));
    EXPECT_EQ(nullptr, oNode.AppendChild(nullptr));
    EXPECT_EQ(0u, oNode.GetChildCount());
    XMLNode::DestroyNode(p);
}

TEST(XMLNode, RefusesNodesThatWouldBreakTheTree)
{
    Doc d("<r><a><b/></a></r>");
    XMLNode* r = d.Root();
    XMLNode* a = r->GetChild(0);
    XMLNode* b = a->GetChild(0);
    // Held by another parent, itself, an ancestor, the document node.
    EXPECT_EQ(nullptr, r->AppendChild(b));
    // The root's parent is the document node, which may not become a child of anything, and is an
    // ancestor of b besides.
    EXPECT_EQ(nullptr, b->AppendChild(r->Parent()));
    EXPECT_EQ(nullptr, b->AppendChild(b));
    // Detached, a no longer has a parent but still holds b, so hanging it below b would close a
    // loop that no walk could leave. Checking for a parent is not enough to notice this.
    XMLNode* pDetached = r->DetachChild(a);
    EXPECT_EQ(nullptr, b->AppendChild(pDetached));
    EXPECT_EQ(pDetached, r->AppendChild(pDetached));
    // The new node is still held by a, so the exchange is refused and a keeps its place.
    EXPECT_EQ(nullptr, r->ReplaceChild(a, b));
    // After the refusals and the one detach and append, the document prints as it was read.
    EXPECT_EQ("<r>\t<a>\t\t<b/>\r\n\t</a>\r\n</r>", d.Text());
}

//------------------------------------------------------------------------------
// Copies
//------------------------------------------------------------------------------
// Every child's parent link names the node that holds it.
bool LinksHold(const XMLNode& oNode)
{
    // Recurses once per level, so it suits the small trees here and not the deep one built further
    // down.
    for (uint32 i = 0; i < oNode.GetChildCount(); i++)
        if (oNode.GetChild(i)->Parent() != &oNode || !LinksHold(*oNode.GetChild(i))) return false;
    return true;
}

TEST(XMLNode, CopiesBranchesDeeplyWithTheirOwnLinks)
{
    // Created before the inner block and asked after it, so every document, node and string of the
    // test is gone when the memory is compared.
    QelTest::MemoryCheck oCheck;
    {
        XMLObject oTarget;
        XMLNode* t = oTarget.GetDocumentNode().AppendChild("t", nullptr);
        {
            Doc d("<s k='1'><a><b>x</b></a><!-- c --></s>");
            // The branch call copies the node with its attributes and everything below it; the
            // source document keeps its own.
            XMLNode* pCopy = t->AppendChildBranch(*d.Root());
            ASSERT_NE(nullptr, pCopy);
            EXPECT_NE(d.Root(), pCopy);
            EXPECT_EQ(t, pCopy->Parent());
            // Passing a reference makes a copy, while passing a pointer hands the node over. The
            // copy of a goes in front of the copy of s, so t holds a, s.
            t->InsertBeforeChild(pCopy, *d.Root()->GetChild(0u));
            XMLNode oCopy;
            ASSERT_TRUE(oCopy.CopyBranch(*d.Root()));
            // Copying into a node does not give it a parent: oCopy belongs to no tree, although
            // its source has one.
            EXPECT_EQ(nullptr, oCopy.Parent());
            EXPECT_EQ(oCopy.GetXML().GetBuffer(), std::string(d.Root()->GetXML().GetBuffer()));
            EXPECT_TRUE(LinksHold(oCopy));
        }
        // The source is gone: the copies stand on their own.
        EXPECT_TRUE(LinksHold(oTarget.GetDocumentNode()));
        String s;
        ASSERT_TRUE(oTarget.DumpToString(s));
        EXPECT_STREQ(
            "<t>\t<a>\t\t<b>x</b>\r\n\t</a>\t<s k=\"1\" >\t\t<a>\t\t\t<b>x</b>\r\n\t\t</a>\t\t<!-- c -->"
            "\r\n\t</s>\r\n</t>",
            s.GetBuffer());

        // A node copied from inside its own subtree.
        XMLNode* a = t->GetChild(0u);
        // The source is part of what the copy replaces: a's old children go, and b is among them.
        // The content has to be taken over before they are freed.
        ASSERT_TRUE(a->CopyBranch(*a->GetChild(0u)));
        EXPECT_STREQ("<b>x</b>", a->GetXML().GetBuffer());
        // The node takes the name and content of its source but keeps its own place in the tree.
        EXPECT_EQ(t, a->Parent());
        XMLNode* s2 = t->GetChild(1u);
        // CopyNode leaves out children, so s2 takes the name "a", loses its attribute k and its
        // former children, and prints as an empty element.
        s2->CopyNode(*s2->GetChild(0u));
        EXPECT_STREQ("<a/>", s2->GetXML().GetBuffer());
        EXPECT_EQ(t, s2->Parent());

        XMLObject oSame;
        ASSERT_TRUE(oSame.Copy(oTarget));
        EXPECT_EQ(std::string(oTarget.GetDocumentNode().GetXML().GetBuffer()),
                  oSame.GetDocumentNode().GetXML().GetBuffer());
        // The copied document node is still of the document kind, not an ordinary element.
        EXPECT_EQ((uint32)XMLNode::kKindDocument, oSame.GetDocumentNode().GetKind());
    }
    oCheck.Expect();
}

TEST(XMLNode, ReplacesWithACopy)
{
    Doc d("<r><a/><b/></r>");
    Doc s("<n><m/></n>");
    XMLNode* pOld = d.Root()->GetChild(0u);
    // The replacement is a copy, so the source document s keeps its root and can be copied from
    // again below.
    XMLNode* pCopy = d.Root()->ReplaceChild(pOld, *s.Root());
    ASSERT_NE(nullptr, pCopy);
    // The replaced node was detached, not freed, and is the test's to destroy.
    XMLNode::DestroyNode(pOld);
    d.Root()->InsertAfterChild(pCopy, *s.Root()->GetChild(0u));
    EXPECT_EQ("<r>\t<n>\t\t<m/>\r\n\t</n>\t<m/>\t<b/>\r\n</r>", d.Text());
}

// Value and children share storage in a node: through edits that take a node
// from a value to children, to both (a value set over children) and back,
// each stays as set, prints, reads back and copies the same, and nothing is
// left behind.
TEST(XMLNode, AValueAndChildrenComeAndGoThroughEdits)
{
    using Edit = void (*)(XMLNode&);
    struct Step
    {
        const char* pName;
        // Edits one node in place. The steps build on each other, so their order matters.
        Edit fEdit;
        const char* pPrinted;
        uint32 iChildren;
        // Empty text stands for no value, since GetValue does not tell the two apart.
        const char* pValue;
    };
    // A value blocks new children, but children do not block a value. The table walks through
    // these states and back: value, nothing, children, both, children, value, children, value.
    const Step aSteps[] = {
        {"a value", [](XMLNode& r) { r.SetValue("v"); }, "<r>v</r>", 0, "v"},
        {"a child refused", [](XMLNode& r) { EXPECT_EQ(nullptr, r.AppendChild("a", nullptr)); }, "<r>v</r>",
         0, "v"},
        {"the value gone", [](XMLNode& r) { r.SetValue(""); }, "<r/>", 0, ""},
        {"children",
         [](XMLNode& r)
         {
             // A failing ASSERT returns from the lambda alone; the loop still goes on to check the
             // printed text.
             ASSERT_NE(nullptr, r.AppendChild("a", "1"));
             ASSERT_NE(nullptr, r.AppendChild("b", nullptr));
         },
         "<r>\t<a>1</a>\t<b/>\r\n</r>", 2, ""},
        {"a value over children", [](XMLNode& r) { r.SetValue("tail"); }, "<r>\t<a>1</a>\t<b/>tail\r\n</r>",
         2, "tail"},
        {"no more children", [](XMLNode& r) { EXPECT_EQ(nullptr, r.AppendChild("c", nullptr)); },
         "<r>\t<a>1</a>\t<b/>tail\r\n</r>", 2, "tail"},
        {"the value gone, the children stay", [](XMLNode& r) { r.SetValue(" \r\n"); },
         "<r>\t<a>1</a>\t<b/>\r\n</r>", 2, ""},
        {"the children gone, the value stays",
         [](XMLNode& r)
         {
             r.SetValue("again");
             // Both removals use index 0, because the second child moves down once the first is
             // gone.
             EXPECT_TRUE(r.RemoveChildAt(0));
             EXPECT_TRUE(r.RemoveChildAt(0));
         },
         "<r>again</r>", 0, "again"},
        {"children again",
         [](XMLNode& r)
         {
             r.SetValue((const char*)nullptr);
             ASSERT_NE(nullptr, r.AppendChild("c", nullptr));
         },
         "<r>\t<c/>\r\n</r>", 1, ""},
        {"a value where the last child was",
         [](XMLNode& r)
         {
             // Here the last child is detached and destroyed by hand, where the earlier step used
             // RemoveChildAt, so both ways of emptying the list are followed by a value.
             XMLNode::DestroyNode(r.DetachChild(r.GetChild(0u)));
             r.SetValue("last");
         },
         "<r>last</r>", 0, "last"},
    };
    QelTest::MemoryCheck oCheck;
    {
        XMLObject oDoc;
        XMLNode* r = oDoc.GetDocumentNode().AppendChild("r", nullptr);
        ASSERT_NE(nullptr, r);
        for (const Step& o : aSteps)
        {
            SCOPED_TRACE(o.pName);
            o.fEdit(*r);
            EXPECT_STREQ(o.pPrinted, r->GetXML().GetBuffer());
            EXPECT_EQ(o.iChildren, r->GetChildCount());
            EXPECT_STREQ(o.pValue, r->GetValue().GetBuffer());
            // The null attribute name must give the same value as GetValue in each state, also
            // when children are present.
            EXPECT_STREQ(o.pValue, r->Attribute(nullptr));
            for (uint32 i = 0; i < r->GetChildCount(); i++) EXPECT_EQ(r, r->GetChild(i)->Parent());

            // Printing, reading and printing again has to give the same text, so the layout's tabs
            // and line ends must not be read back as a value.
            Doc oRead(o.pPrinted);
            EXPECT_STREQ(o.pPrinted, oRead.Root()->GetXML().GetBuffer());
            EXPECT_STREQ(o.pValue, oRead.Root()->GetValue().GetBuffer());
            XMLNode oCopy;
            ASSERT_TRUE(oCopy.CopyBranch(*r));
            EXPECT_STREQ(o.pPrinted, oCopy.GetXML().GetBuffer());
            EXPECT_TRUE(LinksHold(oCopy));
            // The second copy goes into the document beside r and is removed again, so each step
            // starts with r as the document's single child.
            XMLNode* pCopy = oDoc.GetDocumentNode().AppendChildBranch(*r);
            ASSERT_NE(nullptr, pCopy);
            EXPECT_STREQ(o.pPrinted, pCopy->GetXML().GetBuffer());
            EXPECT_TRUE(oDoc.GetDocumentNode().RemoveChild(pCopy));
        }

        // Read with both: the text after the child is the value. Taking the
        // value away lets children in again; emptying frees both.
        Doc d("<r><a/>tail</r>");
        ASSERT_EQ(1u, d.Root()->GetChildCount());
        // The value read along with the child would refuse an append, so it is cleared first.
        d.Root()->SetValue("");
        ASSERT_NE(nullptr, d.Root()->AppendChild("b", nullptr));
        EXPECT_EQ("<r>\t<a/>\t<b/>\r\n</r>", d.Text());
        // The node has both a value and children when the document is emptied, so that the check
        // at the end covers freeing the two together.
        d.Root()->SetValue("t");
        d.o.Empty();
        EXPECT_EQ(nullptr, d.Root());
    }
    oCheck.Expect();
}

//------------------------------------------------------------------------------
// Text
//------------------------------------------------------------------------------
TEST(XMLNode, TextGathersTheLeavesInOrder)
{
    // A node with a value of its own answers with that value and does not go on to its children:
    // "skip", not "skip1".
    Doc d("<r>skip<a>1<x/></a></r>");
    EXPECT_STREQ("skip", d.Root()->GetText().GetBuffer());
    // Without a value the leaves are joined in document order. CDATA counts as text, comments and
    // processing instructions do not, and the empty d adds nothing: 1, 2, 3, 4.
    Doc e("<r><a>1</a><!-- no --><b><c>2</c><![CDATA[3]]><?p no?></b><d/><e>4</e></r>");
    EXPECT_STREQ("1234", e.Root()->GetText().GetBuffer());
    EXPECT_STREQ("1234", e.o.GetDocumentNode().GetText().GetBuffer());
    // A comment gives empty text even when asked directly.
    EXPECT_STREQ("", e.Root()->GetChild(1u)->GetText().GetBuffer());
    // A CDATA section is a node of its own and can be found by the name "#CDATA".
    EXPECT_STREQ("3", e.Root()->Find("#CDATA")->GetText().GetBuffer());
}

//------------------------------------------------------------------------------
// Entity tables
//------------------------------------------------------------------------------
TEST(XMLEntityTable, StandardTableConvertsTheFivePredefinedEntities)
{
    const XMLEntityTable& o = XMLEntityTable::GetStandard();
    EXPECT_EQ(5u, o.GetSize());
    EXPECT_EQ('&', o.GetEntityAt(0)->cEntity);
    // Five entries have the indices 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(nullptr, o.GetEntityAt(5));
    EXPECT_STREQ("&quot;", o.GetEntity('"')->aReference);
    // The length counts the ampersand and the semicolon: "&apos;" has 6 characters.
    EXPECT_EQ(6u, o.GetEntity('\'')->iReferenceLength);
    // The reference has to stand at the start of the text, but more may follow it, so a parser can
    // pass a pointer into the middle of its input.
    EXPECT_EQ('<', o.GetReference("&lt;x")->cEntity);
    EXPECT_EQ(nullptr, o.GetReference("&lx;"));
    EXPECT_EQ(nullptr, o.GetReference("lt;"));
    // Counts the characters that would need a reference, here one each of '<', '>' and '&'.
    EXPECT_EQ(3u, o.GetEntityCount("a<b>&c"));

    String s;
    o.Entity2Ref("<a href=\"x\">&'", s);
    EXPECT_STREQ("&lt;a href=&quot;x&quot;&gt;&amp;&apos;", s.GetBuffer());
    String t;
    // Turning the references back gives the starting text again, quotes included.
    o.Ref2Entity(s.GetBuffer(), t);
    EXPECT_STREQ("<a href=\"x\">&'", t.GetBuffer());
    // Each reference is converted once and its result is not looked at again, so "&amp;amp;"
    // becomes "&amp;" and not "&". Unknown references and a lone ampersand pass through unchanged.
    o.Ref2Entity("&amp;amp; & &bad; &", t);
    EXPECT_STREQ("&amp; & &bad; &", t.GetBuffer());

    const XMLEntityTable& oEmpty = XMLEntityTable::GetEmpty();
    EXPECT_EQ(0u, oEmpty.GetSize());
    EXPECT_EQ(nullptr, oEmpty.GetEntity('&'));
    EXPECT_EQ(0u, oEmpty.GetEntityCount("<&>"));
    // With no entities to look for, both directions copy the text as it is.
    oEmpty.Entity2Ref("<&amp;>", s);
    EXPECT_STREQ("<&amp;>", s.GetBuffer());
    oEmpty.Ref2Entity("&lt;", s);
    EXPECT_STREQ("&lt;", s.GetBuffer());
}

//------------------------------------------------------------------------------
// Trees deeper than any stack
//------------------------------------------------------------------------------
TEST(XMLNode, DeepTreesAreWalkedFreedAndCopiedWithoutRecursion)
{
    // Recursion over this many levels would exhaust the stack.
    const uint32 kDepth = 100000;
    {
        XMLObject oDoc;
        XMLNode* p = oDoc.GetDocumentNode().AppendChild("d", nullptr);
        // Adds kDepth - 1 nodes below the first, so the chain has kDepth nodes in all and p ends
        // as the deepest.
        for (uint32 i = 1; i < kDepth; i++) p = p->AppendChild("d", nullptr);
        p->SetName("leaf");
        p->SetValue("leaf");
        p->SetAttribute("k", "v");
        XMLNode* pRoot = oDoc.RootElement();

        // The root does not count itself, hence one less than the depth; the count from the
        // document node further down includes it.
        EXPECT_EQ(kDepth - 1, pRoot->GetSubChildCount());
        EXPECT_EQ(p, pRoot->Find("leaf"));
        EXPECT_STREQ("leaf", pRoot->GetText().GetBuffer());

        DisplayOptions oFlat;
        // With indentation each line would begin with as many tabs as its depth, and the text
        // would grow with the square of the depth. Without it each level adds a fixed 7
        // characters.
        oFlat.bIndent = false;
        // The expected length is 99999 * 7 + 24 = 700017 characters.
        const String sFlat = pRoot->GetXML(oFlat);
        // "<d>" and "</d>" per level above '<leaf k="v" >leaf</leaf>'.
        EXPECT_EQ((kDepth - 1) * 7 + 24, sFlat.GetCharCount());

        XMLObject oCopy;
        ASSERT_TRUE(oCopy.Copy(oDoc));
        EXPECT_EQ(kDepth, oCopy.GetDocumentNode().GetSubChildCount());
        EXPECT_EQ(std::string(sFlat.GetBuffer()), oCopy.RootElement()->GetXML(oFlat).GetBuffer());
        // The parser refuses such depth with an error, never a crash.
        XMLObject oRead;
        // Building through the interface sets no such limit on depth, so a tree can be printed
        // that the parser will not read back.
        EXPECT_FALSE(oRead.CreateFromString(sFlat.GetBuffer()));
        EXPECT_EQ((uint32)ParseInfo::kErrorTooDeep, oRead.GetParseInfo().iErrorCode);
    }
}

//------------------------------------------------------------------------------
// Records of a tree made on one thread and freed on another
//------------------------------------------------------------------------------
TEST(XMLNode, TreesMayBeFreedOnAnotherThreadThanTheOneThatMadeThem)
{
    // Worker threads only: strings made on the main thread stay there.
    QelTest::MemoryCheck oCheck;
    // One list for each maker thread, so the threads write without a lock.
    std::vector<XMLObject*> aMade[2];
    std::thread aMakers[2];
    for (int t = 0; t < 2; t++)
    {
        // The index is captured by value because the loop changes it while the thread runs.
        aMakers[t] = std::thread(
            [&aMade, t]
            {
                for (int i = 0; i < 40; i++)
                {
                    XMLObject* pDoc = new XMLObject;
                    std::string s = "<r>";
                    // The documents have 50 to 89 elements, so their records do not all fill the
                    // same amount of storage.
                    for (int k = 0; k < 50 + i; k++) s += "<e a='1' b='2'>t</e>";
                    s += "</r>";
                    EXPECT_TRUE(pDoc->CreateFromString(s.c_str()));
                    aMade[t].push_back(pDoc);
                }
            });
    }
    // All makers have finished before a list is read by the other side.
    for (std::thread& o : aMakers) o.join();
    // Each thread frees the other's trees while making and freeing its own.
    std::thread aFreers[2];
    for (int t = 0; t < 2; t++)
    {
        aFreers[t] = std::thread(
            [&aMade, t]
            {
                // Thread 0 frees what thread 1 made and the other way round.
                for (XMLObject* pDoc : aMade[1 - t])
                {
                    // A document of the thread's own is alive during each delete and goes at the
                    // end of the turn, so taking and giving back records alternate with freeing
                    // foreign ones.
                    XMLObject oOwn;
                    EXPECT_TRUE(oOwn.CreateFromString("<a><b c='d'/></a>"));
                    delete pDoc;
                }
            });
    }
    for (std::thread& o : aFreers) o.join();
    oCheck.Expect();
}

// Records given back one at a time, in no order, by threads other than the
// one that made them, across many blocks of both kinds: each finds its
// block, and the blocks go with their last record.
TEST(XMLNode, RecordsGivenBackSinglyInAnyOrderLeaveNothingBehind)
{
    // Made on a worker thread: its strings may go on any thread.
    QelTest::MemoryCheck oCheck;
    std::vector<XMLAttr*> aAttrs;
    std::vector<XMLNode*> aNodes;
    std::thread(
        [&]
        {
            for (int i = 0; i < 5000; i++)
            {
                aAttrs.push_back(XMLNode::CreateAttr("n", "v"));
                // Nodes with odd i get a value and those with even i none, so both sorts are among
                // the records freed.
                aNodes.push_back(XMLNode::CreateNode("e", i % 2 ? "t" : nullptr));
                ASSERT_NE(nullptr, aAttrs.back());
                ASSERT_NE(nullptr, aNodes.back());
            }
        })
        .join();
    // The fixed seed gives the same order on each run, so a failure can be repeated.
    std::mt19937 oRandom(11);
    std::shuffle(aAttrs.begin(), aAttrs.end(), oRandom);
    std::shuffle(aNodes.begin(), aNodes.end(), oRandom);
    // A second thread frees the first 2500 of each kind and the main thread the other 2500, so
    // blocks are likely to be emptied by more than one thread.
    const size_t iHalf = aAttrs.size() / 2;
    std::thread(
        [&]
        {
            for (size_t i = 0; i < iHalf; i++)
            {
                XMLAttr::Destroy(aAttrs[i]);
                XMLNode::DestroyNode(aNodes[i]);
            }
        })
        .join();
    // This thread takes records of its own meanwhile.
    XMLNode* pOwn = XMLNode::CreateNode("own");
    // The node stays alive while the main thread frees the rest, and its attribute is read
    // afterwards to see that none of those frees touched it.
    ASSERT_NE(nullptr, pOwn->AppendAttr("a", "b"));
    for (size_t i = iHalf; i < aAttrs.size(); i++)
    {
        XMLAttr::Destroy(aAttrs[i]);
        XMLNode::DestroyNode(aNodes[i]);
    }
    EXPECT_STREQ("b", pOwn->Attribute("a"));
    XMLNode::DestroyNode(pOwn);
    oCheck.Expect();
}

// Walking by next sibling, before and after edits that moved the children
// from the places they were inserted at.
TEST(XMLNode, NextSiblingsFollowTheChildListAfterEdits)
{
    Doc d("<r><a/><b/><c/><d/></r>");
    XMLNode* r = d.Root();
    // Collects the names by following next siblings alone, without an index, so a wrong step shows
    // up as a missing, doubled or misplaced letter.
    auto Walk = [&]
    {
        std::string s;
        for (const XMLNode* p = r->FirstChild(); p; p = p->NextSiblingElement()) s += p->GetName().GetBuffer();
        return s;
    };
    EXPECT_EQ("abcd", Walk());
    // Inserting in front moves each of the others by one, so their remembered positions no longer
    // match the list.
    r->InsertBeforeChild(r->FirstChild(), XMLNode::CreateNode("x"));
    EXPECT_EQ("xabcd", Walk());
    // Index 2 of "xabcd" is b. The nodes after it now stand one place lower.
    r->RemoveChildAt(2);
    EXPECT_EQ("xacd", Walk());
    r->AppendChild("e", nullptr);
    // The list is "xacde" here, and y goes in after the a at index 1.
    r->InsertAfterChild(r->GetChild(1u), XMLNode::CreateNode("y"));
    EXPECT_EQ("xaycde", Walk());
    // In "xaycde" the d is at index 4; the search from a passes over y and c.
    EXPECT_EQ(r->GetChild(4u), r->GetChild(1u)->NextSiblingElement("d"));
    // A detached node has no siblings, whatever position it kept.
    XMLNode* pDetached = r->DetachChild(r->GetChild(0u));
    EXPECT_EQ(nullptr, pDetached->NextSiblingElement());
    XMLNode::DestroyNode(pDetached);
    EXPECT_EQ("aycde", Walk());
}

//------------------------------------------------------------------------------
// Watching
//------------------------------------------------------------------------------
// What the release hook heard: the mark, and which record went.
std::vector<std::pair<uint32, const void*>> aReleased;

TEST(XMLNode, AWatchedNodeTellsItsHolderOfItselfAndItsAttributesAsTheyGo)
{
    // The hook is shared by all nodes, so the former one is kept and put back once the test is
    // done.
    const XMLNode::ReleaseHook pFormer = XMLNode::GetReleaseHook();
    // The lambda captures nothing and writes to the list at namespace scope, which is why each
    // test empties that list before use.
    XMLNode::SetReleaseHook([](uint32 iMark, const void* p) { aReleased.push_back({iMark, p}); });
    aReleased.clear();
    {
        Doc d("<r><a x=\"1\" y=\"2\" z=\"3\"><b/></a><c q=\"1\"/></r>");
        XMLNode* pA = d.Root()->GetChild(0u);
        XMLNode* pB = pA->GetChild(0u);
        XMLAttr* pX = pA->GetAttr(0u);
        XMLAttr* pY = pA->GetAttr(1u);
        XMLAttr* pZ = pA->GetAttr(2u);
        // Different marks show which watched node a report belongs to.
        pA->SetWatchMark(7);
        pB->SetWatchMark(9);

        // Editing that frees nothing, and records of unwatched nodes, say nothing.
        pA->SetValue("v");
        pA->SetName("a2");
        pY->SetValue("22");
        // This does free an attribute, but its element carries no mark, so nothing is reported.
        d.Root()->GetChild(1u)->RemoveAttrAt(0);
        d.Root()->AppendChild("d", nullptr);
        EXPECT_TRUE(aReleased.empty());

        // A copy is not watched: freeing it says nothing.
        XMLNode* pCopy = d.Root()->AppendChildBranch(*pA);
        ASSERT_NE(nullptr, pCopy);
        // Zero is the mark of a node that is not watched.
        EXPECT_EQ(0u, pCopy->GetWatchMark());
        d.Root()->RemoveChild(pCopy);
        EXPECT_TRUE(aReleased.empty());

        pA->RemoveAttr(pY);
        ASSERT_EQ(1u, aReleased.size());
        // An attribute is reported under the mark of its node. The cast makes the pair's type
        // match the list's; the address is compared, not read.
        EXPECT_EQ(std::make_pair(7u, static_cast<const void*>(pY)), aReleased[0]);

        // The subtree goes: the child with its own mark, the node's
        // attributes, the node.
        aReleased.clear();
        d.Root()->RemoveChild(pA);
        // The attribute y went earlier and is not expected again. Both lists are sorted because
        // the order of the reports is not part of what is promised.
        std::vector<std::pair<uint32, const void*>> aWant = {{9u, pB}, {7u, pX}, {7u, pZ}, {7u, pA}};
        std::sort(aWant.begin(), aWant.end());
        std::sort(aReleased.begin(), aReleased.end());
        EXPECT_EQ(aWant, aReleased);

        // A new parse frees the old tree.
        aReleased.clear();
        // With the first element removed, index 0 is the former second one. Its attribute was
        // taken off above, so one report is expected, for the node itself.
        XMLNode* pC = d.Root()->GetChild(0u);
        pC->SetWatchMark(3);
        ASSERT_TRUE(d.o.CreateFromString("<other/>"));
        ASSERT_EQ(1u, aReleased.size());
        EXPECT_EQ(std::make_pair(3u, static_cast<const void*>(pC)), aReleased[0]);

        // So does the document itself.
        aReleased.clear();
        // The mark is set before the attribute is added, and the attribute is still reported when
        // the document goes: 2 reports, for "k" and its node.
        d.Root()->SetWatchMark(4);
        d.Root()->AppendAttr("k", "v");
    }
    EXPECT_EQ(2u, aReleased.size());
    // The hook is put back after the block, since the document's destructor has to find the test's
    // hook in place.
    XMLNode::SetReleaseHook(pFormer);
}

// The attributes of elements read from a text, whether their records lie
// together or not (some elements straddle two blocks of records): each
// keeps its address and value through appends, detaches and removals of
// the others, and the removed ones are told of.
TEST(XMLNode, ReadAttributesStayWhereTheyAreThroughEdits)
{
    const XMLNode::ReleaseHook pFormer = XMLNode::GetReleaseHook();
    XMLNode::SetReleaseHook([](uint32 iMark, const void* p) { aReleased.push_back({iMark, p}); });
    aReleased.clear();
    QelTest::MemoryCheck oCheck;
    {
        // Each element i has the values i, i + 1 and i + 2, so a mix-up between attributes or
        // neighbouring elements shows in the numbers.
        std::string sText = "<r>";
        for (int i = 0; i < 700; i++)
            sText += "<e a=\"" + std::to_string(i) + "\" b=\"" + std::to_string(i + 1) + "\" c=\"" +
                     std::to_string(i + 2) + "\"/>";
        sText += "</r>";
        Doc d(sText.c_str());
        ASSERT_EQ(700u, d.Root()->GetChildCount());
        for (uint32 i = 0; i < 700; i++)
        {
            SCOPED_TRACE(i);
            XMLNode* pE = d.Root()->GetChild(i);
            ASSERT_EQ(3u, pE->GetAttrCount());
            XMLAttr* pA = pE->GetAttr(0u);
            XMLAttr* pB = pE->GetAttr(1u);
            XMLAttr* pC = pE->GetAttr(2u);
            EXPECT_EQ(std::to_string(i + 1), pE->Attribute("b"));
            // The mark is i + 1 so that the first element does not get 0, which would leave it
            // unwatched.
            pE->SetWatchMark(i + 1);
            // Appends: the list grows, the read attributes stay.
            for (int k = 0; k < 9; k++) ASSERT_NE(nullptr, pE->AppendAttr("x", std::to_string(k).c_str()));
            EXPECT_EQ(pA, pE->GetAttr(0u));
            EXPECT_EQ(pC, pE->GetAttr(2u));
            // A detach and a removal in the middle.
            ASSERT_EQ(pB, pE->DetachAttr(pB));
            // The detached attribute no longer belongs to the watched node, so destroying it is
            // not reported; the single report expected below comes from the removal.
            XMLAttr::Destroy(pB);
            // With b detached the list is a, c, then the nine appended ones, so index 2 is the
            // appended attribute with value "0".
            XMLAttr* pX = pE->GetAttr(2u);
            ASSERT_TRUE(pE->RemoveAttrAt(2));
            ASSERT_EQ(1u, aReleased.size());
            EXPECT_EQ(std::make_pair(i + 1, static_cast<const void*>(pX)), aReleased[0]);
            aReleased.clear();
            // 3 read and 9 appended, less one detached and one removed, makes 10.
            ASSERT_EQ(10u, pE->GetAttrCount());
            EXPECT_EQ(pA, pE->GetAttr(0u));
            EXPECT_EQ(pC, pE->GetAttr(1u));
            EXPECT_EQ(std::to_string(i), pA->GetValue().GetBuffer());
            EXPECT_EQ(std::to_string(i + 2), pC->GetValue().GetBuffer());
            // The appended values "1" to "8" are left, at the indices 2 to 9.
            EXPECT_STREQ("1", pE->GetAttr(2u)->GetValue().GetBuffer());
            EXPECT_STREQ("8", pE->GetAttr(9u)->GetValue().GetBuffer());
        }
        // The first element's attributes again, freed with the tree.
        XMLNode* pFirst = d.Root()->GetChild(0u);
        std::vector<std::pair<uint32, const void*>> aWant;
        // The addresses are collected before the removal, as the node cannot be asked afterwards.
        // The first element has mark 1, and 10 attributes and the node itself make 11 reports.
        for (uint32 i = 0; i < pFirst->GetAttrCount(); i++) aWant.push_back({1u, pFirst->GetAttr(i)});
        aWant.push_back({1u, pFirst});
        d.Root()->RemoveChildAt(0);
        std::sort(aWant.begin(), aWant.end());
        std::sort(aReleased.begin(), aReleased.end());
        EXPECT_EQ(aWant, aReleased);
    }
    oCheck.Expect();
    XMLNode::SetReleaseHook(pFormer);
}

} // namespace

