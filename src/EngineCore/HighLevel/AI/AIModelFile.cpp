//------------------------------------------------------------------------------
// The AI model file ("aim"), versions 1 to 9.
//
// After the shared header and, from version 4, the option word:
//   versions 5+   variables, functions, states (then the initial state's
//                 name), handlers
//   versions 1-4  base variables, base functions, base states (then the
//                 initial state's name), meta variables, meta functions,
//                 meta handlers
// Each part is a uint32 count and one section per record; a record whose
// name is already in its table is skipped whole (the first one wins). A
// count that the bytes left cannot hold (every section takes 4 bytes at
// least) fails the load before anything is reserved.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstring>
#include <initializer_list>

namespace Torvane
{
namespace EngineCore
{

// Reads one opened model file into the tables of the model it was given. ReadAll picks the
// sequence of parts by version, and each part loops over its records with the same steps: open the
// section, read the name, add the record if the name is new, fetch its scripts by name, close the
// section. All steps share the file's cursor, so the order of reads is the format itself. A reader
// serves a single Load, which owns the file and closes it afterwards.
class AIModel::Reader
{
public:
    Reader(AIModel& oTheModel, File& oTheFile, uint8 iTheVersion)
        : oModel(oTheModel), oFile(oTheFile), iVersion(iTheVersion),
          bEditor(Kernel::GetInstance()->GetMode() == Kernel::kModeEditor)
    {
    }

    bool ReadAll()
    {
        // Files of versions 1 to 3 hold no option word, so the model keeps the value it already
        // has.
        if (iVersion >= 4) oFile >> oModel.iOptions;
        if (iVersion >= 5)
        {
            // The && chain runs left to right, which is the order of the parts in the file, and
            // the first refused count stops it.
            return ReadVariables(false) && ReadFunctions(kCurrent) && ReadStates(kCurrent) &&
                   ReadHandlers(kCurrent);
        }
        // Base and meta parts fill the same tables. As the first record of a name wins, a base
        // variable or function hides a meta one of the same name.
        return ReadVariables(true) && ReadFunctions(kBase) && ReadStates(kBase) && ReadVariables(true) &&
               ReadFunctions(kMeta) && ReadHandlers(kMeta);
    }

private:
    // Tells the shared read methods which layout they face, since base and meta records carry
    // different extra fields and different script names.
    enum Part
    {
        kCurrent,
        kBase,
        kMeta,
    };

    // A record count, refused with a logged error when the bytes left could
    // not hold that many sections.
    bool ReadCount(uint32& n, const char* pWhat)
    {
        n = 0;
        oFile >> n;
        // The comparison keeps the unsigned subtraction from wrapping when the cursor is at or
        // past the end; the rest is then 0 and only a count of 0 passes.
        const uint32 iLeft = oFile.GetCursor() < oFile.GetSize() ? oFile.GetSize() - oFile.GetCursor() : 0;
        // Dividing the bytes left avoids the overflow that n * 4 could have: a count of 0x40000001
        // would wrap to 4. With 10 bytes left, 2 records pass and 3 are refused.
        if (n <= iLeft / 4) return true;
        Log::ErrorF(Log::kCategoryLoadSave,
                    "AI model '%s' is corrupted: %u %s announced in the %u bytes left", oModel.GetName().GetBuffer(),
                    n, pWhat, iLeft);
        return false;
    }

    // The script named by the format and the record's name (and a suffix).
    // In editor mode an old name is copied to the current one, which the
    // record then holds.
    Script* FetchScript(const char* pOldFormat, const char* pFormat, const String& sRecord, const char* pSuffix = "")
    {
        const String& sModel = oModel.GetName();
        String sName;
        // Both formats take the model's name, then the record's. For model "Guard" and state
        // "Idle", "%s_State_%s" with the suffix "_onLoop" gives "Guard_State_Idle_onLoop".
        sName.Format(pOldFormat, sModel.GetBuffer(), sRecord.GetBuffer());
        sName += pSuffix;
        // Old and current names differ in text, whatever their addresses.
        if (bEditor && strcmp(pOldFormat, pFormat) != 0)
        {
            String sNew;
            sNew.Format(pFormat, sModel.GetBuffer(), sRecord.GetBuffer());
            sNew += pSuffix;
            ResourceFactory* pFactory = GetFactory();
            // Without a factory, or when the copy yields null, the record ends up with no script.
            // Callers treat a non-null result as one reference they must release, just as with the
            // lookup below.
            Resource* p = pFactory ? pFactory->DuplicatePersistantResource(kTypeScript, sName, sNew) : nullptr;
            return static_cast<Script*>(p);
        }
        return oModel.FetchScript(sName);
    }

    // Variables, current or old layout; old files have no designer fields
    // and only number, string and boolean values.
    bool ReadVariables(bool bOld)
    {
        uint32 n;
        if (!ReadCount(n, "variables")) return false;
        for (uint32 i = 0; i < n; i++)
        {
            // Closing the section moves past whatever was left unread in it. That is how duplicate
            // records are skipped and how unread trailing fields do no harm.
            oFile.BeginReadSection();
            String sName;
            oFile >> sName;
            if (!oModel.oVariables.Contains(sName) && oModel.oVariables.AddEmpty(sName))
            {
                // Fetched by name after the insertion, because a sorted table moves its positions
                // whenever a key is added.
                AIVariableTemplate* p = oModel.oVariables.Get(sName);
                if (!ReadVariable(*p, bOld)) return false;
            }
            oFile.EndReadSection();
        }
        return true;
    }

    // Reads the type, the description, the value in the form its type calls for, then the designer
    // fields. The only failure is a table item count that ReadCount refuses, and it ends the whole
    // load.
    bool ReadVariable(AIVariableTemplate& o, bool bOld)
    {
        uint32 iType = 0;
        oFile >> iType;
        oFile >> o.sDescription;
        AIVariable& v = o.oInitValue;
        // The file holds the type in 32 bits but the variable takes 8. A plain cast would turn
        // 0x101 into type 1, so larger values become nil; the switch below tests the full value
        // and finds no case for them.
        v.SetType(iType <= 0xFF ? (uint8)iType : (uint8)AIVariable::kTypeNil);
        if (bOld)
        {
            uint8 iIgnored = 0;
            oFile >> iIgnored;
            // Old files have no value to read for the higher types. The variable keeps the type
            // just set, and closing the section skips the rest.
            if (iType > AIVariable::kTypeBoolean) return true;
        }
        switch (iType)
        {
        case AIVariable::kTypeNumber:
        {
            float f = 0.0f;
            oFile >> f;
            v.SetNumberValue(f);
            break;
        }
        case AIVariable::kTypeString:
        {
            String s;
            oFile >> s;
            v.SetStringValue(s);
            break;
        }
        case AIVariable::kTypeBoolean:
        {
            uint8 b = 0;
            oFile >> b;
            v.SetBooleanValue(b != 0);
            break;
        }
        case AIVariable::kTypeTable:
        {
            if (iVersion < 6) break;
            uint32 iCount;
            if (!ReadCount(iCount, "table items")) return false;
            AIVariableArray* pItems = v.GetTableValue();
            if (pItems) pItems->Reserve(iCount);
            for (uint32 i = 0; i < iCount; i++)
            {
                oFile.BeginReadSection();
                const int32 iItem = pItems ? pItems->AddEmpty(1, true) : -1;
                // When an item cannot be added, its section is still opened and closed, so the
                // cursor reaches the next item.
                if (iItem >= 0) (*pItems)[(uint32)iItem].Load(oFile);
                oFile.EndReadSection();
            }
            break;
        }
        case AIVariable::kTypeHashTable:
        {
            // Entries of a hash table are not kept in the file. The word must still be consumed,
            // or the designer fields after it would be read from the wrong place.
            uint32 iIgnored = 0;
            oFile >> iIgnored;
            break;
        }
        case AIVariable::kTypeXML:
        {
            // In version 7 the designer fields follow the description directly for this type, so
            // nothing may be read here.
            if (iVersion < 8) break;
            String s;
            oFile >> s;
            if (!s.IsEmpty() && v.GetXMLObjectValue()) v.GetXMLObjectValue()->CreateFromString(s.GetBuffer());
            break;
        }
        default:
            break;
        }
        // Versions 5 and 6 lack these three fields, and the template keeps its defaults.
        if (!bOld && iVersion >= 7)
        {
            oFile >> o.iDesignerViewType;
            oFile >> o.iFlags;
            oFile >> o.sDesignerViewParams;
        }
        return true;
    }

    // The file gives only a function's name; its body is the script whose name is built from the
    // model and the function.
    bool ReadFunctions(Part ePart)
    {
        uint32 n;
        if (!ReadCount(n, "functions")) return false;
        for (uint32 i = 0; i < n; i++)
        {
            oFile.BeginReadSection();
            String sName;
            oFile >> sName;
            if (!oModel.oFunctions.Contains(sName) && oModel.oFunctions.AddEmpty(sName))
            {
                String sIgnored;
                uint8 iIgnored = 0;
                // Extra fields of old records, read and dropped: a version 1 base function has a
                // byte and a string after its name, a version 1 meta function only the string.
                if (ePart == kBase) oFile >> iIgnored;
                if (ePart != kCurrent && iVersion < 2) oFile >> sIgnored;
                const char* pOld = ePart == kBase   ? "%s_BaseFunction_%s"
                                   : ePart == kMeta ? "%s_MetaFunction_%s"
                                                    : "%s_Function_%s";
                Script* p = FetchScript(pOld, "%s_Function_%s", sName);
                oModel.oFunctions.Get(sName)->SetScript(p);
                // SetScript took a reference of its own, so the fetched one is given back: the
                // fetch adds one, the record adds a second, and the record's alone remains.
                if (p) p->Release();
            }
            oFile.EndReadSection();
        }
        return true;
    }

    // Called for current and base parts only, as the old layout has no meta states.
    bool ReadStates(Part ePart)
    {
        uint32 n;
        if (!ReadCount(n, "states")) return false;
        for (uint32 i = 0; i < n; i++)
        {
            oFile.BeginReadSection();
            String sName;
            oFile >> sName;
            if (!oModel.oStates.Contains(sName) && oModel.oStates.AddEmpty(sName))
            {
                uint8 iFlags = 0;
                // Before version 9 no flags were stored. They stay 0, so none of the three bodies
                // counts as empty.
                if (ePart == kCurrent && iVersion >= 9) oFile >> iFlags;
                if (ePart == kBase && iVersion < 2)
                {
                    String sIgnored;
                    for (int k = 0; k < 4; k++) oFile >> sIgnored;
                }
                const char* pOld = ePart == kBase ? "%s_BaseState_%s" : "%s_State_%s";
                Script* pEnter = FetchScript(pOld, "%s_State_%s", sName, "_onEnter");
                Script* pLoop = FetchScript(pOld, "%s_State_%s", sName, "_onLoop");
                Script* pLeave = FetchScript(pOld, "%s_State_%s", sName, "_onLeave");
                AIState* p = oModel.oStates.Get(sName);
                p->iFlags = iFlags;
                p->SetOnEnterScript(pEnter);
                p->SetOnLoopScript(pLoop);
                p->SetOnLeaveScript(pLeave);
                // The setters accept null and hold their own references, so each script that was
                // found is released once here.
                for (Script* q : {pEnter, pLoop, pLeave})
                    if (q) q->Release();
            }
            oFile.EndReadSection();
        }
        oFile >> oModel.sInitialState;
        // The name follows the state records, so the table is complete when it is checked. A name
        // with no matching state is emptied rather than left pointing at nothing.
        if (!oModel.oStates.Contains(oModel.sInitialState)) oModel.sInitialState.Empty();
        return true;
    }

    bool ReadHandlers(Part ePart)
    {
        uint32 n;
        if (!ReadCount(n, "handlers")) return false;
        for (uint32 i = 0; i < n; i++)
        {
            oFile.BeginReadSection();
            String sName;
            oFile >> sName;
            if (!oModel.oHandlers.Contains(sName) && oModel.oHandlers.AddEmpty(sName))
            {
                uint8 iFlags = 0;
                if (ePart == kCurrent || iVersion >= 3)
                {
                    if (ePart == kMeta && iVersion < 2)
                    {
                        String sIgnored;
                        oFile >> sIgnored;
                    }
                    oFile >> iFlags;
                }
                else
                {
                    if (iVersion < 2)
                    {
                        String sIgnored;
                        oFile >> sIgnored;
                    }
                    // Versions 1 and 2 store no handler flags, so the custom flag is derived from
                    // the name: 0 for an engine event, 0x02 for any other. The match is
                    // case-sensitive, so a different case makes a handler custom.
                    iFlags = IsValidCustomHandlerName(sName) ? (uint8)AIHandler::kFlagCustom : 0;
                }
                const char* pOld = ePart == kMeta ? "%s_MetaHandler_%s" : "%s_Handler_%s";
                Script* p = FetchScript(pOld, "%s_Handler_%s", sName);
                AIHandler* pHandler = oModel.oHandlers.Get(sName);
                pHandler->iFlags = iFlags;
                pHandler->SetScript(p);
                if (p) p->Release();
            }
            oFile.EndReadSection();
        }
        return true;
    }

    AIModel& oModel;
    File& oFile;
    const uint8 iVersion;
    const bool bEditor;
};

// Writes the current layout, field for field what the reader expects for version 9. A change to
// either side must be matched in the other, and one that alters the layout needs a new version
// number so that older files still load.
class AIModel::Writer
{
public:
    static void WriteAll(AIModel& o, File& f)
    {
        f << o.iOptions;
        f << o.oVariables.GetCount();
        for (uint32 i = 0; i < o.oVariables.GetCount(); i++)
        {
            f.BeginWriteSection();
            WriteVariable(o.oVariables.GetKeyAt(i), o.oVariables.GetAt(i), f);
            f.EndWriteSection();
        }
        f << o.oFunctions.GetCount();
        for (uint32 i = 0; i < o.oFunctions.GetCount(); i++)
        {
            f.BeginWriteSection();
            // The script is not written, since loading finds it again from the model's and the
            // function's names.
            f << o.oFunctions.GetKeyAt(i);
            f.EndWriteSection();
        }
        f << o.oStates.GetCount();
        for (uint32 i = 0; i < o.oStates.GetCount(); i++)
        {
            f.BeginWriteSection();
            f << o.oStates.GetKeyAt(i);
            f << o.oStates.GetAt(i).iFlags;
            f.EndWriteSection();
        }
        // Must stay between the states and the handlers, where ReadStates looks for it.
        f << o.sInitialState;
        f << o.oHandlers.GetCount();
        for (uint32 i = 0; i < o.oHandlers.GetCount(); i++)
        {
            f.BeginWriteSection();
            f << o.oHandlers.GetKeyAt(i);
            // The file keeps one byte of the 32-bit flags. Custom (0x02) and empty (0x04) fit; a
            // flag above 0x80 would be lost.
            f << (uint8)o.oHandlers.GetAt(i).iFlags;
            f.EndWriteSection();
        }
    }

private:
    static void WriteVariable(const String& sName, const AIVariableTemplate& o, File& f)
    {
        const AIVariable& v = o.oInitValue;
        f << sName;
        f << (uint32)v.GetType();
        f << o.sDescription;
        switch (v.GetType())
        {
        case AIVariable::kTypeNumber:
            f << v.GetNumberValue();
            break;
        case AIVariable::kTypeString:
            f << String(v.GetStringValue());
            break;
        case AIVariable::kTypeBoolean:
            f << (uint8)(v.GetBooleanValue() ? 1 : 0);
            break;
        case AIVariable::kTypeTable:
        {
            const AIVariableArray* p = v.GetTableValue();
            const uint32 n = p ? p->GetCount() : 0;
            f << n;
            for (uint32 i = 0; i < n; i++)
            {
                f.BeginWriteSection();
                (*p)[i].Save(f);
                f.EndWriteSection();
            }
            break;
        }
        case AIVariable::kTypeHashTable:
            // A zero stands in for the entries, which are not saved; the reader consumes this word
            // and ignores it.
            f << (uint32)0;
            break;
        case AIVariable::kTypeXML:
        {
            String s;
            // With no XML object the string stays empty, and the reader then creates nothing from
            // it.
            if (const XMLObject* p = v.GetXMLObjectValue()) p->DumpToString(s);
            f << s;
            break;
        }
        default:
            break;
        }
        f << o.iDesignerViewType;
        f << o.iFlags;
        f << o.sDesignerViewParams;
    }
};

//------------------------------------------------------------------------------
// Load and save
//------------------------------------------------------------------------------
bool AIModel::Load()
{
    File oFile;
    uint8 iVersion = 0;
    if (!OpenForLoadAndCheckHeader(oFile, iVersion, kFileVersion)) return false;
    Reader oReader(*this, oFile, iVersion);
    const bool bRead = oReader.ReadAll();
    SetModified(false);
    // Closed before the rewrite below, which opens the model's file for writing.
    oFile.Close();
    if (!bRead) return false;
    // The editor rewrites old files in the current layout at once.
    if (iVersion <= 4 && Kernel::GetInstance()->GetMode() == Kernel::kModeEditor)
    {
        // Save clears this mark only once the file has closed properly. If the rewrite fails, the
        // model stays marked as modified and the load still succeeds.
        SetModified(true);
        Save();
    }
    // The result is not checked: a model with no compiled class bound yet still loads.
    ResolveNativeDependencies();
    LoadEditionData();
    return true;
}

bool AIModel::Save()
{
    File oFile;
    if (!OpenForSaveAndSaveHeader(oFile, kFileVersion)) return false;
    Writer::WriteAll(*this, oFile);
    // WriteAll reports nothing, so Close is where a failure shows. The modified mark is cleared
    // only after it succeeds, which leaves an unsaved model marked.
    if (!oFile.Close()) return false;
    SetModified(false);
    SaveEditionData();
    return true;
}

} // namespace EngineCore
} // namespace Torvane
