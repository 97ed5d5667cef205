// The xml package through its slots, inside real AI calls: walking and
// editing documents, handles of nodes that go, and documents fetched from
// and sent to loopback servers and local files through the kernel's cache.
#include "EngineCore/HighLevel/AI/API/DataBindingTestSupport.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "support/EngineAllocations.h"

#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace QelTest
{
namespace
{

using namespace ShortValues;

// Short forms of the binding calls that the tests below repeat. They go through the slots like a
// script would, so they have to be used inside Run: the handles they take and give belong to the
// AI call in progress and resolve to nothing in a later one.
class XMLBindings : public DataBindingTest
{
protected:
    // Without a text the document keeps the root that newInstance gives it. A text that does not
    // parse is reported by EXPECT, as ASSERT cannot be used in a function that returns a value,
    // and the handle is returned all the same.
    ScriptValue NewDocument(const char* pText = nullptr)
    {
        const ScriptValue h = Call1(Slot::xml_newInstance, {});
        if (pText)
        {
            EXPECT_TRUE(IsTrue(Call1(Slot::xml_createFromString, {h, T(pText)}))) << pText;
        }
        return h;
    }
    // Gives nil for a document without a root, which happens after XMLObject::Empty or a received
    // reply that does not parse.
    ScriptValue Root(const ScriptValue& hDocument) { return Call1(Slot::xml_getRootElement, {hDocument}); }
    // The index is a script number and goes to the binding unchecked: -1 reads as 0, while an
    // index equal to the count gives nil.
    ScriptValue Child(const ScriptValue& e, float i) { return Call1(Slot::xml_getElementChildAt, {e, N(i)}); }
    // Gives an empty text for a handle whose node is gone, which the tests use as a sign that the
    // handle no longer works.
    std::string Name(const ScriptValue& e) { return TextOf(Call1(Slot::xml_getElementName, {e})); }
    // The names of the element's children, one letter each.
    std::string ChildNames(const ScriptValue& e)
    {
        // A whole list of children becomes one short string: a root holding A, B and C gives
        // "ABC". The position of an inserted node can then be compared at a glance, as in "ABnC".
        std::string s;
        const int n = (int)NumberOf(Call1(Slot::xml_getElementChildCount, {e}));
        for (int i = 0; i < n; i++) s += Name(Child(e, (float)i));
        return s;
    }
    std::string Printed(const ScriptValue& e) { return TextOf(Call1(Slot::xml_toString, {e})); }
};

TEST_F(XMLBindings, ANewDocumentHoldsAnEmptyRootElement)
{
    Run(
        [&]
        {
            const ScriptValue h = NewDocument();
            // ASSERT, because every later line needs this document; a failure here leaves the
            // lambda.
            ASSERT_NE(nullptr, Resolved(h, AIStack::kHandleXMLObject));
            const ScriptValue e = Root(h);
            EXPECT_EQ("xml", Name(e));
            EXPECT_EQ(0.0f, NumberOf(Call1(Slot::xml_getElementAttributeCount, {e})));
            EXPECT_EQ(0.0f, NumberOf(Call1(Slot::xml_getElementChildCount, {e})));
            EXPECT_EQ("", TextOf(Call1(Slot::xml_getElementValue, {e})));
            // A node with neither attributes, value nor children prints without a space before the
            // slash. One with attributes does get a space, as the printing checks further down
            // show.
            EXPECT_EQ("<xml/>", Printed(e));
            // In XMLObject the root hangs under a document node, but the binding does not hand
            // that node out: for a script the root has no parent.
            EXPECT_TRUE(Call1(Slot::xml_getElementParent, {e}).IsNil());
        });
}

// Runs a table of edits, each on a freshly parsed document, so that no case depends on the one
// before it. After each edit the order of the root's children, the returned node and the untouched
// text of B are checked.
TEST_F(XMLBindings, WalkAndEditCases)
{
    struct EditCase
    {
        const char* pWhat;
        // Receives the root and returns what the binding gave. Bindings without a result are
        // called through Call0 and followed by ScriptNil(), so that all cases fit the same type.
        std::function<ScriptValue(const ScriptValue& hRoot)> fEdit;
        // The root's children by name afterwards, and whether the call gave a node.
        std::string sChildren;
        // True where the call has to return a handle that resolves to an element; false covers
        // both removals and inserts that are turned down.
        bool bNode;
    };
    // Builds an edit that inserts a node called n. The index has its own rule: 0 puts the node
    // first, while any other index puts it after the child at that index, so 1 on ABC gives ABnC
    // and not AnBC.
    auto Insert = [this](float i)
    {
        // The index is captured by value, because the returned function is kept in the table and
        // runs after this builder has returned.
        return [this, i](const ScriptValue& r)
        { return Call1(Slot::xml_insertElementChildAt, {r, N(i), T("n"), ScriptNil()}); };
    };
    auto InsertCopy = [this](float i)
    {
        // Passes the root's own child C as the source. The original has to stay where it is, so
        // inserting at 0 gives CABC with four children, not a moved CAB.
        return [this, i](const ScriptValue& r)
        { return Call1(Slot::xml_insertElementChildElementAt, {r, N(i), Child(r, 2)}); };
    };
    const std::vector<EditCase> aCases = {
        {"insert at 0 puts the node first", Insert(0), "nABC", true},
        {"insert at 1 follows the child at 1", Insert(1), "ABnC", true},
        {"insert at the count appends", Insert(3), "ABCn", true},
        {"insert beyond appends", Insert(9), "ABCn", true},
        {"insert at -1 reads as 0", Insert(-1), "nABC", true},
        {"a copy inserted at 0", InsertCopy(0), "CABC", true},
        {"a copy inserted at 1", InsertCopy(1), "ABCC", true},
        {"append", [this](const ScriptValue& r)
         { return Call1(Slot::xml_appendElementChild, {r, T("n"), T("v")}); },
         "ABCn", true},
        {"append a copy", [this](const ScriptValue& r)
         { return Call1(Slot::xml_appendElementChildElement, {r, Child(r, 0)}); },
         "ABCA", true},
        {"remove at 1", [this](const ScriptValue& r)
         { return Call0(Slot::xml_removeElementChildAt, {r, N(1)}), ScriptNil(); },
         "AC", false},
        {"remove at the count changes nothing", [this](const ScriptValue& r)
         { return Call0(Slot::xml_removeElementChildAt, {r, N(3)}), ScriptNil(); },
         "ABC", false},
        {"remove a child", [this](const ScriptValue& r)
         { return Call0(Slot::xml_removeElementChild, {r, Child(r, 2)}), ScriptNil(); },
         "AB", false},
        {"remove a node that is no child changes nothing", [this](const ScriptValue& r)
         { return Call0(Slot::xml_removeElementChild, {r, r}), ScriptNil(); },
         "ABC", false},
        // A node holding a value takes no child, by any insert.
        {"append under a value", [this](const ScriptValue& r)
         { return Call1(Slot::xml_appendElementChild, {Child(r, 1), T("n"), ScriptNil()}); },
         "ABC", false},
        {"insert under a value", [this](const ScriptValue& r)
         { return Call1(Slot::xml_insertElementChildAt, {Child(r, 1), N(0), T("n"), ScriptNil()}); },
         "ABC", false},
        {"copy under a value", [this](const ScriptValue& r)
         { return Call1(Slot::xml_appendElementChildElement, {Child(r, 1), Child(r, 0)}); },
         "ABC", false},
    };
    Run(
        [&]
        {
            for (const EditCase& o : aCases)
            {
                // Three kinds of children: A has an attribute and a child, B holds a text, and C
                // is empty. B is the one that the "under a value" cases try to add to.
                const ScriptValue h = NewDocument("<r><A a=\"1\"><x/></A><B>text</B><C/></r>");
                const ScriptValue r = Root(h);
                const ScriptValue v = o.fEdit(r);
                EXPECT_EQ(o.sChildren, ChildNames(r)) << o.pWhat;
                // For the cases that give no node, v is nil or an unusable result, and resolving
                // it has to yield a null pointer.
                EXPECT_EQ(o.bNode, Resolved(v, AIStack::kHandleXMLElement) != nullptr) << o.pWhat;
                // The value-bearing node, where it stays, kept its text and took nothing.
                const ScriptValue b = Call1(Slot::xml_getElementFirstChildWithName, {r, T("B")});
                // Only "remove at 1" takes B away, leaving AC. There is then no text to look at,
                // so the case ends here.
                if (o.sChildren.find('B') == std::string::npos) continue;
                EXPECT_EQ("text", TextOf(Call1(Slot::xml_getElementValue, {b}))) << o.pWhat;
                EXPECT_EQ(0.0f, NumberOf(Call1(Slot::xml_getElementChildCount, {b}))) << o.pWhat;
            }
        });
}

// Goes through reading, attributes and printing on one document in sequence. The later parts build
// on the earlier edits: the attributes appended to b in the middle are what the last line prints.
TEST_F(XMLBindings, NavigationAttributesAndText)
{
    Run(
        [&]
        {
            const ScriptValue h = NewDocument("<r><a k=\"1\"/><b/><a k=\"2\"/><!--c--></r>");
            const ScriptValue r = Root(h);
            // Children of every kind count; the comment is the last.
            EXPECT_EQ(4.0f, NumberOf(Call1(Slot::xml_getElementChildCount, {r})));
            // The two ends differ: an index below zero is raised to the first child, but one past
            // the last child is not lowered to it and gives nil.
            EXPECT_EQ("a", Name(Child(r, -1)));
            EXPECT_TRUE(Child(r, 4).IsNil());
            // The search starts after the given node, so from the first a it passes over b and
            // stops at the second a, the one with k="2".
            const ScriptValue a2 = Call1(Slot::xml_getElementNextSiblingWithName, {Child(r, 0), T("a")});
            EXPECT_EQ("2", TextOf(Call1(Slot::xml_getAttributeValue,
                                        {Call1(Slot::xml_getElementAttributeWithName, {a2, T("k")})})));
            // A nil name matches any node, so this gives the same sibling as the call without a
            // name in the next line.
            EXPECT_EQ("b", Name(Call1(Slot::xml_getElementNextSiblingWithName, {Child(r, 0), ScriptNil()})));
            EXPECT_EQ("b", Name(Call1(Slot::xml_getElementNextSibling, {Child(r, 0)})));
            EXPECT_TRUE(Call1(Slot::xml_getElementNextSibling, {Child(r, 3)}).IsNil());
            // The search goes forward only: b stands before a2, and after a2 there is just the
            // comment.
            EXPECT_TRUE(Call1(Slot::xml_getElementNextSiblingWithName, {a2, T("b")}).IsNil());
            EXPECT_EQ("a", Name(Call1(Slot::xml_getElementFirstChildWithName, {r, ScriptNil()})));
            EXPECT_EQ("b", Name(Call1(Slot::xml_getElementFirstChildWithName, {r, T("b")})));
            EXPECT_TRUE(Call1(Slot::xml_getElementFirstChildWithName, {r, T("z")}).IsNil());
            EXPECT_EQ("r", Name(Call1(Slot::xml_getElementParent, {a2})));
            EXPECT_TRUE(Call1(Slot::xml_getElementParent, {r}).IsNil());
            EXPECT_TRUE(Call1(Slot::xml_getElementFirstChild, {Child(r, 1)}).IsNil());

            // Attributes: names may repeat, the first answers by name.
            const ScriptValue b = Child(r, 1);
            // The handle is kept to show later that it goes on naming this very attribute after
            // the second x is added and after its own name is changed.
            const ScriptValue x1 = Call1(Slot::xml_appendElementAttribute, {b, T("x"), T("1")});
            // A number is accepted as a value and kept as text; it is read back below as "2".
            Call1(Slot::xml_appendElementAttribute, {b, T("x"), N(2)});
            Call1(Slot::xml_appendElementAttribute, {b, T("y"), ScriptNil()});
            EXPECT_EQ(3.0f, NumberOf(Call1(Slot::xml_getElementAttributeCount, {b})));
            EXPECT_EQ("1", TextOf(Call1(Slot::xml_getAttributeValue,
                                        {Call1(Slot::xml_getElementAttributeWithName, {b, T("x")})})));
            // Looking up by index reaches the second x, which looking up by name cannot, since the
            // first one answers.
            EXPECT_EQ("2", TextOf(Call1(Slot::xml_getAttributeValue, {Call1(Slot::xml_getElementAttributeAt, {b, N(1)})})));
            EXPECT_TRUE(Call1(Slot::xml_getElementAttributeAt, {b, N(3)}).IsNil());
            // Changes the attribute in place, so b now holds z, x and y in that order. The value
            // contains markup characters on purpose; the last check of this test shows that they
            // are printed as they are.
            Call0(Slot::xml_setAttributeName, {x1, T("z")});
            Call0(Slot::xml_setAttributeValue, {x1, T("<&>")});
            EXPECT_EQ("z", TextOf(Call1(Slot::xml_getAttributeName, {x1})));
            // An attribute of another node is not removed through this one.
            Call0(Slot::xml_removeElementAttribute, {r, x1});
            EXPECT_EQ(3.0f, NumberOf(Call1(Slot::xml_getElementAttributeCount, {b})));
            // Index 3 is past the last of three attributes and removes nothing. The next line
            // removes y at index 2, which leaves two.
            Call0(Slot::xml_removeElementAttributeAt, {b, N(3)});
            Call0(Slot::xml_removeElementAttributeAt, {b, N(2)});
            EXPECT_EQ(2.0f, NumberOf(Call1(Slot::xml_getElementAttributeCount, {b})));

            // A value set on a node with children keeps them; names change.
            Call0(Slot::xml_setElementValue, {r, T("v")});
            Call0(Slot::xml_setElementName, {r, T("root")});
            EXPECT_EQ(4.0f, NumberOf(Call1(Slot::xml_getElementChildCount, {r})));
            EXPECT_EQ("v", TextOf(Call1(Slot::xml_getElementValue, {r})));
            EXPECT_EQ("root", Name(r));

            // Printed with a tab per level, "\r\n" before a closing tag after
            // children; text passes as it is.
            const ScriptValue d = NewDocument("<p><q>1</q><s t=\"u\"/></p>");
            // Traced for this tree: each child is preceded by a tab, with no line break before it,
            // and the "\r\n" comes once, ahead of </p>. The s node shows the space that follows
            // attributes.
            EXPECT_EQ("<p>\t<q>1</q>\t<s t=\"u\" />\r\n</p>", Printed(Root(d)));
            // The attributes left after the edits above, in the order they were appended: the
            // renamed first x, then the second x.
            EXPECT_EQ("<b z=\"<&>\" x=\"2\" />", Printed(b));
        });
}

// Tells apart the ways a document's content is replaced: a refused text leaves it alone, a text
// with a parse error clears it to a new root, and a copy takes over the source's nodes.
TEST_F(XMLBindings, ParsingAndCopyingReplaceDocuments)
{
    Run(
        [&]
        {
            const ScriptValue h = NewDocument("<a><b/></a>");
            // No text changes nothing; bad text leaves one new root.
            EXPECT_TRUE(IsFalse(Call1(Slot::xml_createFromString, {h, T("")})));
            EXPECT_TRUE(IsFalse(Call1(Slot::xml_createFromString, {h, ScriptNil()})));
            EXPECT_EQ("a", Name(Root(h)));
            // The closing tag does not match, so the parse fails after it has begun. By then the
            // old tree is given up, unlike with the two empty inputs above.
            EXPECT_TRUE(IsFalse(Call1(Slot::xml_createFromString, {h, T("<a><b></a>")})));
            // The binding shows only the root element, so the node itself is asked for the number
            // of top-level nodes. One means that nothing of the half-read text is left beside the
            // new root.
            XMLObject* p = static_cast<XMLObject*>(Resolved(h, AIStack::kHandleXMLObject));
            ASSERT_EQ(1u, p->GetDocumentNode().GetChildCount());
            EXPECT_EQ("xml", Name(Root(h)));
            EXPECT_EQ(0.0f, NumberOf(Call1(Slot::xml_getElementChildCount, {Root(h)})));

            // Copies replace every top-level node; the source stays.
            const ScriptValue hSource = NewDocument("<?x y?><s k=\"v\"><t/></s>");
            const ScriptValue hTarget = NewDocument("<old><n/></old>");
            Call0(Slot::xml_copy, {hTarget, hSource});
            // The source begins with <?x y?>, a top-level node ahead of s. The root is
            // nevertheless s, so the lookup passes over nodes that are not elements.
            EXPECT_EQ("s", Name(Root(hTarget)));
            EXPECT_EQ(Printed(Root(hSource)), Printed(Root(hTarget)));
            // Renaming the root of the copy must not reach the source, which shows that the nodes
            // were duplicated and are not shared.
            Call0(Slot::xml_setElementName, {Root(hTarget), T("changed")});
            EXPECT_EQ("s", Name(Root(hSource)));
            const ScriptValue hEmptied = NewDocument();
            // Empties the object directly, because xml_empty would add a new root at once. This is
            // how the test gets a target without any node for the copy that follows.
            static_cast<XMLObject*>(Resolved(hEmptied, AIStack::kHandleXMLObject))->Empty();
            EXPECT_TRUE(Root(hEmptied).IsNil());
            Call0(Slot::xml_copy, {hEmptied, hSource});
            EXPECT_EQ("s", Name(Root(hEmptied)));

            // A copy onto itself leaves the document as it was.
            Call0(Slot::xml_copy, {hSource, hSource});
            EXPECT_EQ("<s k=\"v\" >\t<t/>\r\n</s>", Printed(Root(hSource)));

            // Emptying leaves a new root.
            Call0(Slot::xml_empty, {hSource});
            EXPECT_EQ("<xml/>", Printed(Root(hSource)));
        });
}

// The same, where the trees grow deep: a tree of 20,000 levels leaves the
// scratch storage of its walks grown for the rest of the run.
class XMLDeepTrees : public XMLBindings
{
protected:
    // Builds a chain of 20,000 levels and drops it again at the end of the function, so that the
    // growing of the walks' storage happens here and is not charged to the test.
    void WarmUp() override
    {
        XMLObject oDoc;
        XMLNode* p = oDoc.GetDocumentNode().AppendChild("c", nullptr);
        // Starts at 1 because the first level was added above, and stops early if a node could not
        // be appended.
        for (int i = 1; p && i < 20000; i++) p = p->AppendChild("c", nullptr);
    }
};

// The printed text reads back and fits a script string, or it is refused
// with a warning before more than a string's worth is built: a chain as deep
// as the parser reads prints, one level more does not, and neither does a
// tree whose text passes the string pool.
TEST_F(XMLDeepTrees, ToStringGivesOnlyTextThatFitsAndReadsBack)
{
    const std::string kTooDeep = "xml.toString : elements nested deeper than 512 levels would not read back";
    const std::string kTooLarge = "xml.toString : the text would pass the 524287 bytes a string holds";
    // Each value fits a string with ease, but 100 of them make 600,000 bytes, more than the
    // 524,287 that the warning names. This case is therefore refused for its size and not for its
    // depth.
    const std::string sValue(6000, 'v');
    struct Case
    {
        const char* pWhat;
        std::function<void(const ScriptValue& hRoot)> fBuild;
        std::string sWarning; // empty: the text reads back
    };
    // The chain's first levels through the binding; the rest on the nodes,
    // which a handle for each of 20,000 levels would not change but for the
    // size the handle table keeps.
    const auto Chain = [this](uint32_t iLevels)
    {
        // iLevels counts the root, so 512 levels means 511 appended nodes. The count is captured
        // by value, as the function runs from the table later on.
        return [this, iLevels](const ScriptValue& r)
        {
            ScriptValue e = r;
            // Appends levels 2 to 16 through the binding and leaves e at the deepest one. The
            // second loop goes on from there: for 512 levels it is 15 nodes here and 496 there,
            // plus the root.
            for (uint32_t i = 1; i < iLevels && i < 16; i++)
                e = Call1(Slot::xml_appendElementChild, {e, T("c"), ScriptNil()});
            XMLNode* p = static_cast<XMLNode*>(Resolved(e, AIStack::kHandleXMLElement));
            // Leaves only this builder when it fails; the case goes on with whatever tree exists
            // by then.
            ASSERT_NE(nullptr, p);
            for (uint32_t i = 16; i < iLevels; i++) p = p->AppendChild("c", nullptr);
        };
    };
    // 512 and 513 lie on either side of the depth limit. The chain of 20,000 levels checks that a
    // refusal stays cheap however deep the tree is.
    const Case aCases[] = {
        {"512 levels", Chain(512), ""},
        {"513 levels", Chain(513), kTooDeep},
        {"20,000 levels", Chain(20000), kTooDeep},

        {"100 values of 6,000 bytes",
         [&](const ScriptValue& r)
         {
             for (int i = 0; i < 100; i++)
                 Call1(Slot::xml_appendElementChild, {r, T("c"), T(sValue.c_str())});
         },
         kTooLarge},
    };
    // Each case has its own AI call, and so its own handles and document.
    for (const Case& o : aCases)
    {
        Run(
            [&]
            {
                const ScriptValue h = NewDocument();
                o.fBuild(Root(h));
                // Cleared after the building, so that the warnings counted below come from the
                // printing alone.
                oLog.Clear();
                std::string sText;
                {
                    // A few strings' worth at most, growth included; all
                    // 20,000 indented levels would take hundreds of MB.
                    EngineAllocations oAllocations;
                    // The amount is read while oAllocations is still in scope, and sText is
                    // declared outside the block so that it outlives the measurement. The limit of
                    // three string pools applies to refused texts and printed ones alike.
                    sText = Printed(Root(h));
                    EXPECT_LE(oAllocations.GetAllocated(), 3 * (int64_t)QelX::AIVariable::iStringPoolSize)
                        << o.pWhat;
                }
                EXPECT_EQ(0u, oLog.Count('E')) << o.pWhat;
                if (!o.sWarning.empty())
                {
                    // A refused tree gives no partial text, and exactly one warning, the expected
                    // one. The return leaves the lambda for this case only, since there is nothing
                    // to read back.
                    EXPECT_EQ("", sText) << o.pWhat;
                    EXPECT_EQ(std::vector<std::string>{o.sWarning}, oLog.Texts('W')) << o.pWhat;
                    return;
                }
                EXPECT_EQ(0u, oLog.Count('W')) << o.pWhat;
                // Parsing the printed text and printing it once more has to give the same bytes.
                // For 512 levels this also shows that the parser accepts the deepest chain that
                // the printer lets through.
                const ScriptValue hRead = NewDocument(sText.c_str());
                EXPECT_EQ(sText, Printed(Root(hRead))) << o.pWhat;
            });
    }
}

// An element or attribute handle whose node goes in the same call names
// nothing any more; handles of nodes that stay still work.
TEST_F(XMLBindings, HandlesOfNodesThatGoStopResolving)
{
    // One way of making nodes go away. Every way is tried on the same small tree, with handles
    // taken beforehand to a node, its child and its attribute.
    struct GoneCase
    {
        const char* pWhat;
        std::function<void(const ScriptValue& h, const ScriptValue& r)> fGo;
        // True where only a child is removed. False where the whole content is replaced, in which
        // case the old root's handle must stop working too, even though the document has a new
        // root.
        bool bRootStays;
    };
    // The "parsed over" text repeats the names a, b and c. An old handle must not find the new
    // nodes just because they have the same name and place.
    const std::vector<GoneCase> aCases = {
        {"removed by index",
         [this](const ScriptValue&, const ScriptValue& r) { Call0(Slot::xml_removeElementChildAt, {r, N(0)}); },
         true},
        {"removed by handle",
         [this](const ScriptValue&, const ScriptValue& r)
         { Call0(Slot::xml_removeElementChild, {r, Child(r, 0)}); },
         true},
        {"parsed over",
         [this](const ScriptValue& h, const ScriptValue&)
         { Call1(Slot::xml_createFromString, {h, T("<a><b c=\"1\"/></a>")}); },
         false},
        {"copied over",
         [this](const ScriptValue& h, const ScriptValue&)
         { Call0(Slot::xml_copy, {h, NewDocument("<z/>")}); },
         false},
        {"emptied",
         [this](const ScriptValue& h, const ScriptValue&) { Call0(Slot::xml_empty, {h}); }, false},
    };
    for (const GoneCase& o : aCases)
        Run(
            [&]
            {
                // Here b is the node removed, d lies below it and c is its attribute. The last two
                // are not named in any removal and have to go along with b.
                const ScriptValue h = NewDocument("<a><b c=\"1\"><d/></b></a>");
                const ScriptValue r = Root(h);
                const ScriptValue b = Child(r, 0);
                const ScriptValue d = Child(b, 0);
                const ScriptValue c = Call1(Slot::xml_getElementAttributeAt, {b, N(0)});
                o.fGo(h, r);
                for (const ScriptValue& v : {b, d})
                    EXPECT_EQ(nullptr, Resolved(v, AIStack::kHandleXMLElement)) << o.pWhat;
                EXPECT_EQ(nullptr, Resolved(c, AIStack::kHandleXMLAttribute)) << o.pWhat;
                EXPECT_EQ("", Name(b)) << o.pWhat;
                EXPECT_EQ("", TextOf(Call1(Slot::xml_getAttributeValue, {c}))) << o.pWhat;
                // Writing through a dead handle is tried as well as reading. The attribute no
                // longer exists, so the call has nothing to change; likewise the append below
                // gives nil.
                Call0(Slot::xml_setAttributeValue, {c, T("x")});
                EXPECT_TRUE(Call1(Slot::xml_appendElementChild, {d, T("n"), ScriptNil()}).IsNil()) << o.pWhat;
                EXPECT_EQ(o.bRootStays, Resolved(r, AIStack::kHandleXMLElement) != nullptr) << o.pWhat;
                // The document itself still answers.
                EXPECT_NE(nullptr, Resolved(Root(h), AIStack::kHandleXMLElement)) << o.pWhat;
            });

    // An attribute removed alone; its node and its siblings stay.
    Run(
        [&]
        {
            const ScriptValue h = NewDocument("<a x=\"1\" y=\"2\"/>");
            const ScriptValue r = Root(h);
            const ScriptValue x = Call1(Slot::xml_getElementAttributeAt, {r, N(0)});
            const ScriptValue y = Call1(Slot::xml_getElementAttributeAt, {r, N(1)});
            // After x is gone, y moves from index 1 to index 0. Its handle follows the attribute
            // and not the index, so it still reads "2", and removing at 0 below takes y.
            Call0(Slot::xml_removeElementAttribute, {r, x});
            EXPECT_EQ(nullptr, Resolved(x, AIStack::kHandleXMLAttribute));
            EXPECT_EQ("2", TextOf(Call1(Slot::xml_getAttributeValue, {y})));
            Call0(Slot::xml_removeElementAttributeAt, {r, N(0)});
            EXPECT_EQ(nullptr, Resolved(y, AIStack::kHandleXMLAttribute));
            EXPECT_EQ("a", Name(r));
        });

    // A handle of an earlier call never resolves, whatever goes since.
    ScriptValue hKept;
    // The handle is copied out of the call that made it and used in a second one, where it must
    // name nothing although its value is unchanged.
    Run([&] { hKept = Child(Root(NewDocument("<a><b/></a>")), 0); });
    Run([&] { EXPECT_EQ("", Name(hKept)); });
}

} // namespace
} // namespace QelTest

namespace QelTest
{
namespace
{

// Documents that live across calls, as a model's XML variables do, fetched
// and sent through the kernel's cache.
class XMLTransfers : public CacheBindingTest
{
protected:
    // The base fixture is set up first, and only then does the variable become XML, which gives it
    // the document that the tests keep.
    void SetUp() override
    {
        CacheBindingTest::SetUp();
        oDocument.SetType(AIVariable::kTypeXML);
    }
    // Runs in the reverse order of SetUp: the variable goes back to nil first, so that the
    // document is given up while what the base class set up is still there.
    void TearDown() override
    {
        oDocument.SetType(AIVariable::kTypeNil);
        CacheBindingTest::TearDown();
    }
    // A handle of the running call to the kept document.
    ScriptValue Kept() { return pCalls->HandleTo(AIStack::kHandleXMLObject, oDocument.GetXMLObjectValue()); }
    std::string RootName(const ScriptValue& h)
    {
        return TextOf(Call1(Slot::xml_getElementName, {Call1(Slot::xml_getRootElement, {h})}));
    }
    // Takes a document's handle and looks up the root itself, unlike the helper of the same name
    // in XMLBindings, which takes an element.
    std::string Printed(const ScriptValue& h)
    {
        return TextOf(Call1(Slot::xml_toString, {Call1(Slot::xml_getRootElement, {h})}));
    }
    // The document's handle is asked for again on each poll, since one from an earlier call would
    // not resolve. The result lists every status seen, with the settled one last.
    std::vector<float> PollReceive()
    {
        return PollUntilSettled([&] { return NumberOf(Call1(Slot::xml_getReceiveStatus, {Kept()})); });
    }

    // Owned by the fixture and not by an AI call, so a request begun in one Run can be polled in
    // the next ones.
    AIVariable oDocument;
};

// Follows a reply from request to parsed document on a real server, then two that fail. In what is
// polled here, 1 means parsed, a value from 0 to 0.99 is progress, -3 is a reply that is no XML
// and -2 a file the server does not have.
TEST_F(XMLTransfers, AReplyIsPolledUntilItParsesAndEachOneReadParsesAgain)
{
    if (!Lighttpd::Binary()) GTEST_SKIP() << "lighttpd is not installed (tools/install-deps.sh installs it)";
    Lighttpd oServer;
    ASSERT_TRUE(oServer.Start()) << oServer.GetError();
    std::string sReply = "<scores>";
    // Large enough to make progress values possible, while none is required. Each value is three
    // times its index, so the last entry, 1999, can be recognised by 5997.
    for (int i = 0; i < 2000; i++) sReply += "<score name=\"p" + std::to_string(i) + "\" value=\"" + std::to_string(i * 3) + "\"/>";
    sReply += "</scores>";
    ASSERT_TRUE(oServer.Put("score.xml", sReply));
    ASSERT_TRUE(oServer.Put("bad.xml", "not xml"));

    // True says only that the request was taken on; the document is filled by the polls that
    // follow.
    Run([&] { EXPECT_TRUE(IsTrue(Call1(Slot::xml_receive, {Kept(), T(oServer.URL("score.xml?player=Ann").c_str())}))); });
    const std::vector<float> aSeen = PollReceive();
    ASSERT_FALSE(aSeen.empty());
    EXPECT_EQ(1.0f, aSeen.back());
    // Every status but the last is progress: it stays below 1 and does not fall from one poll to
    // the next. The first one is compared with 0, as it has none before it.
    for (size_t i = 0; i + 1 < aSeen.size(); i++)
    {
        EXPECT_TRUE(aSeen[i] >= 0.0f && aSeen[i] <= 0.99f) << aSeen[i];
        EXPECT_GE(aSeen[i], i ? aSeen[i - 1] : 0.0f);
    }
    Run(
        [&]
        {
            const ScriptValue h = Kept();
            EXPECT_EQ("scores", RootName(h));
            const ScriptValue r = Call1(Slot::xml_getRootElement, {h});
            EXPECT_EQ(2000.0f, NumberOf(Call1(Slot::xml_getElementChildCount, {r})));
            const ScriptValue e = Call1(Slot::xml_getElementChildAt, {r, ScriptNumber(1999)});
            EXPECT_EQ("5997", TextOf(Call1(Slot::xml_getAttributeValue,
                                           {Call1(Slot::xml_getElementAttributeWithName, {e, T("value")})})));
            // An edit, then another poll that reads 1: the reply again.
            Call0(Slot::xml_setElementName, {r, T("edited")});
            // Polling after success is not a plain read. It parses the stored reply again and
            // discards the rename, so a script that goes on polling loses its edits, and handles
            // such as r with them.
            EXPECT_EQ(1.0f, NumberOf(Call1(Slot::xml_getReceiveStatus, {h})));
            EXPECT_EQ("scores", RootName(h));
        });

    // A reply that is no XML; a file the server does not have.
    Run([&] { EXPECT_TRUE(IsTrue(Call1(Slot::xml_receive, {Kept(), T(oServer.URL("bad.xml").c_str())}))); });
    oLog.Clear();
    EXPECT_EQ(-3.0f, PollReceive().back());
    bool bWarned = false;
    // Looks for the line by level, category and the start of its text, because the rest of the
    // message and any other lines logged meanwhile do not matter here.
    for (const LogLine& l : oLog.Lines())
        bWarned |= l.cLevel == 'W' && l.iCategory == 102 && l.sText.rfind("Parse XML failed : ", 0) == 0;
    EXPECT_TRUE(bWarned);
    // A reply that does not parse leaves no root at all, whereas a failed createFromString leaves
    // a new empty one.
    Run([&] { EXPECT_TRUE(Call1(Slot::xml_getRootElement, {Kept()}).IsNil()); });
    Run([&] { EXPECT_TRUE(IsTrue(Call1(Slot::xml_receive, {Kept(), T(oServer.URL("missing.xml").c_str())}))); });
    EXPECT_EQ(-2.0f, PollReceive().back());

    const std::string sLog = oServer.AccessLog();
    // The query has to reach the server as written, and a file that is missing has to be asked for
    // all the same.
    EXPECT_NE(std::string::npos, sLog.find("GET /score.xml?player=Ann HTTP/1.0|-|200")) << sLog;
    EXPECT_NE(std::string::npos, sLog.find("GET /missing.xml HTTP/1.0|-|404")) << sLog;
}

TEST_F(XMLTransfers, SendPostsTheDocumentAsTheFormValueQContent)
{
    RecordingServer oServer;
    ASSERT_TRUE(oServer.Start());
    std::string sText;
    Run(
        [&]
        {
            const ScriptValue h = Kept();
            ASSERT_TRUE(IsTrue(Call1(Slot::xml_createFromString, {h, T("<stats games=\"3\"><best>120</best></stats>")})));
            // Printed before the sending, in the same call, to have the text that the body is
            // compared with.
            sText = Printed(h);
            EXPECT_TRUE(IsTrue(Call1(Slot::xml_send, {h, T(oServer.URL("stats").c_str())})));
        });
    const std::vector<float> aSeen =
        PollUntilSettled([&] { return NumberOf(Call1(Slot::xml_getSendStatus, {Kept()})); });
    EXPECT_EQ(1.0f, aSeen.back());
    const std::vector<std::string> aRequests = oServer.Requests();
    // One request although the status was polled several times: polling must not send the document
    // again.
    ASSERT_EQ(1u, aRequests.size());
    EXPECT_EQ(0u, aRequests[0].find("POST /stats HTTP/1.0\r\n")) << aRequests[0];
    // The blank line ends the headers; the body starts four bytes further on, after "\r\n\r\n".
    const size_t iBody = aRequests[0].find("\r\n\r\n");
    ASSERT_NE(std::string::npos, iBody);
    // The printed text follows the field name as it is. Its quotes, angle brackets and equals
    // signs are not percent-encoded.
    EXPECT_EQ("QContent=" + sText, aRequests[0].substr(iBody + 4));
}

// Saves to both folders, reads back, and then checks that neither a refused address nor a refused
// document changes the saved file.
TEST_F(XMLTransfers, LocalFilesRoundTripInsideTheirFoldersOnly)
{
    const std::string sSaved = "file://" + oData.Path("songs/list.xml");
    const std::string sInPack = "file://" + oData.Path("pack/levels/one.xml");
    std::string sPrinted;
    Run(
        [&]
        {
            const ScriptValue h = Kept();
            ASSERT_TRUE(IsTrue(Call1(Slot::xml_createFromString, {h, T("<songs><song file=\"a.ogg\">A</song></songs>")})));
            sPrinted = Printed(h);
            EXPECT_TRUE(IsTrue(Call1(Slot::xml_send, {h, T(sSaved.c_str())})));
            // A local file needs no polling: the status is already 1 in the call that sent it, and
            // the same holds for reading below.
            EXPECT_EQ(1.0f, NumberOf(Call1(Slot::xml_getSendStatus, {h})));
            EXPECT_TRUE(IsTrue(Call1(Slot::xml_send, {h, T(sInPack.c_str())})));

            // Read back into another document: at once, and the same text.
            const ScriptValue hBack = Call1(Slot::xml_newInstance, {});
            EXPECT_TRUE(IsTrue(Call1(Slot::xml_receive, {hBack, T(sSaved.c_str())})));
            EXPECT_EQ(1.0f, NumberOf(Call1(Slot::xml_getReceiveStatus, {hBack})));
            EXPECT_EQ(sPrinted, Printed(hBack));
            const ScriptValue hPack = Call1(Slot::xml_newInstance, {});
            EXPECT_TRUE(IsTrue(Call1(Slot::xml_receive, {hPack, T(sInPack.c_str())})));
            EXPECT_EQ(1.0f, NumberOf(Call1(Slot::xml_getReceiveStatus, {hPack})));
            EXPECT_EQ(sPrinted, Printed(hPack));
            // A file that is not there.
            const ScriptValue hNone = Call1(Slot::xml_newInstance, {});
            const std::string sNone = "file://" + oData.Path("songs/none.xml");
            // The request is accepted even though the file does not exist; the failure shows in
            // the status. It is -1 here, not the -2 of a server's missing file.
            EXPECT_TRUE(IsTrue(Call1(Slot::xml_receive, {hNone, T(sNone.c_str())})));
            EXPECT_EQ(-1.0f, NumberOf(Call1(Slot::xml_getReceiveStatus, {hNone})));
        });
    EXPECT_EQ(sPrinted, oData.Read("songs/list.xml"));

    // Addresses outside the folders, or of other schemes, are refused.
    const std::vector<std::string> aRefused = {
        "file://../x.xml", "file:///etc/x.xml", "file://" + oData.Path("songs/../../x.xml"), "ftp://127.0.0.1/x.xml",
        "/etc/x.xml",      "songs/../../x.xml", "file://songs\\..\\x.xml",
    };
    // The list covers parent steps with either kind of slash, an absolute path elsewhere, another
    // scheme and paths without a scheme. One entry begins with an allowed folder and climbs out of
    // it, so comparing the start of the path would not be enough.
    for (const std::string& sAddress : aRefused)
        Run(
            [&]
            {
                oLog.Clear();
                EXPECT_TRUE(IsFalse(Call1(Slot::xml_send, {Kept(), T(sAddress.c_str())}))) << sAddress;
                EXPECT_TRUE(IsFalse(Call1(Slot::xml_receive, {Kept(), T(sAddress.c_str())}))) << sAddress;
                // One warning for the send and one for the receive, and the loop below wants each
                // of them to say that the address was refused.
                EXPECT_EQ(2u, oLog.Count('W')) << sAddress;
                for (const LogLine& l : oLog.Lines())
                    EXPECT_NE(std::string::npos, l.sText.find("refused")) << l.sText;
            });

    // A document whose last parse failed is not sent: the saved file stays.
    Run(
        [&]
        {
            const ScriptValue h = Kept();
            EXPECT_TRUE(IsFalse(Call1(Slot::xml_createFromString, {h, T("<broken>")})));
            // The failed parse may log something too, so the log is cleared to count only the
            // warning from the send.
            oLog.Clear();
            // After the failed parse the document holds a bare new root. Sending it would
            // overwrite the saved songs with an empty document, which is why the send is turned
            // down.
            EXPECT_TRUE(IsFalse(Call1(Slot::xml_send, {h, T(sSaved.c_str())})));
            EXPECT_EQ(1u, oLog.Count('W'));
            // Emptied, it is a new document that may be sent.
            Call0(Slot::xml_empty, {h});
            EXPECT_TRUE(IsTrue(Call1(Slot::xml_send, {h, T(("file://" + oData.Path("songs/new.xml")).c_str())})));
        });
    // Still the text saved at the beginning, after all the refused calls.
    EXPECT_EQ(sPrinted, oData.Read("songs/list.xml"));
    EXPECT_EQ("<xml/>", oData.Read("songs/new.xml"));
}

// A request belongs to the document that made it, under a name drawn from
// its serial: a later document never polls an earlier one's request.
TEST_F(XMLTransfers, ANewDocumentNeverSeesAnEarlierDocumentsRequest)
{
    const std::string sFile = "file://" + oData.Path("a.xml");
    oData.Write("a.xml", "<a/>");
    Run(
        [&]
        {
            // This document belongs to the call and is not kept, so its successful request is what
            // a later document could pick up by mistake.
            const ScriptValue h = Call1(Slot::xml_newInstance, {});
            EXPECT_TRUE(IsTrue(Call1(Slot::xml_receive, {h, T(sFile.c_str())})));
            EXPECT_EQ(1.0f, NumberOf(Call1(Slot::xml_getReceiveStatus, {h})));
        });
    Run(
        [&]
        {
            const ScriptValue h = Call1(Slot::xml_newInstance, {});
            // Without a request of its own the new document reads -1 for both directions. If it
            // shared a name with the earlier one, it would read 1 here and take over the root a.
            EXPECT_EQ(-1.0f, NumberOf(Call1(Slot::xml_getReceiveStatus, {h})));
            EXPECT_EQ(-1.0f, NumberOf(Call1(Slot::xml_getSendStatus, {h})));
            EXPECT_EQ("xml", RootName(h));
        });
}

} // namespace
} // namespace QelTest
