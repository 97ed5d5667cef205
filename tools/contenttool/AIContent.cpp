//------------------------------------------------------------------------------
// contenttool, AI models. A model list row becomes a state (its bodies marked
// empty only when the list says the state does nothing), a handler (custom unless the engine raises it) or a variable with
// its initial value; the compiled class of the same name supplies the code.
//------------------------------------------------------------------------------
#include "AIContent.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace Torvane::EngineCore;
namespace fs = std::filesystem;

namespace
{

// One row of a model list, as data.
struct ModelRow
{
    // The kind decides which of the fields below count: kNumber and kBoolean use fNumber, kString
    // and kXML use pText, kState uses fNumber as a mark. The other kinds have only a name.
    enum Kind
    {
        kState,
        kHandler,
        kNumber,
        kString,
        kBoolean,
        kTable,
        kObject,
        kXML,
    };
    Kind eKind;
    // Points to a literal made by the macros below, as the model names do, so it lives as long as
    // the program and is not freed.
    const char* pName;
    float fNumber; // a number's or boolean's value; 1 for a state whose bodies are empty
    const char* pText; // a string's value, an XML variable's document file
};

struct ModelList
{
    const char* pName;
    // May be empty, which leaves the initial state unset, but not null, since WriteModel reads its
    // first character.
    const char* pInitialState;
    std::vector<ModelRow> aRows;
};

// The .def files are lists of macro calls. Each macro is defined here to append data, so including
// a list runs it as code in this function. QEL_MODEL_BEGIN opens a model and the rows after it go
// to a.back(), so it has to come before them.
std::vector<ModelList> MakeModelLists()
{
    std::vector<ModelList> a;
#define QEL_MODEL_BEGIN(model, initial) a.push_back({#model, initial, {}});
#define QEL_MODEL_END(model)
// The body's name is compared as text and not called: a state with the body Empty gets 1, one with
// any other body gets 0.
#define QEL_MODEL_STATE(state, body)                                                                        \
    a.back().aRows.push_back({ModelRow::kState, #state, std::strcmp(#body, "Empty") == 0 ? 1.0f : 0.0f, nullptr});
// The body is dropped; only the handler's name goes into the content.
#define QEL_MODEL_HANDLER(handler, body) a.back().aRows.push_back({ModelRow::kHandler, #handler, 0.0f, nullptr});
#define QEL_MODEL_NUMBER(name, value) a.back().aRows.push_back({ModelRow::kNumber, #name, (float)(value), nullptr});
#define QEL_MODEL_STRING(name, value) a.back().aRows.push_back({ModelRow::kString, #name, 0.0f, value});
#define QEL_MODEL_BOOLEAN(name, value)                                                                      \
    a.back().aRows.push_back({ModelRow::kBoolean, #name, (value) ? 1.0f : 0.0f, nullptr});
#define QEL_MODEL_TABLE(name) a.back().aRows.push_back({ModelRow::kTable, #name, 0.0f, nullptr});
#define QEL_MODEL_OBJECT(name) a.back().aRows.push_back({ModelRow::kObject, #name, 0.0f, nullptr});
#define QEL_MODEL_XML(name, document) a.back().aRows.push_back({ModelRow::kXML, #name, 0.0f, document});
// Expands to nothing, so such a row adds nothing to the model, but the lists need the name defined
// to compile.
#define QEL_MODEL_REPEAT(name, type)
#include "models/LoadAI.def"
#include "models/MainAI.def"
#include "models/HighScoresAI.def"
#include "models/Qel_VirtualKeyboardAndroid.def"
#include "models/CamAI.def"
#undef QEL_MODEL_BEGIN
#undef QEL_MODEL_END
#undef QEL_MODEL_STATE
#undef QEL_MODEL_HANDLER
#undef QEL_MODEL_NUMBER
#undef QEL_MODEL_STRING
#undef QEL_MODEL_BOOLEAN
#undef QEL_MODEL_TABLE
#undef QEL_MODEL_OBJECT
#undef QEL_MODEL_XML
#undef QEL_MODEL_REPEAT
    return a;
}

// The models the game runs for its user, in the order they start; CamAI runs
// on the stage camera instead.
const char* const aUserModels[] = {"LoadAI", "MainAI", "HighScoresAI", "Qel_VirtualKeyboardAndroid"};

// Turns one row into a variable with its initial value. Returns false for an unreadable document,
// for a name already taken, and for a state or handler row, which WriteModel deals with itself.
bool AddVariable(AIModel& oModel, const ModelRow& o, const std::string& sContentFolder,
                 const std::string& sGeneratedDocuments)
{
    AIVariableTemplate oTemplate;
    // A reference into the template, so each value set through v is what the Add at the end
    // receives.
    AIVariable& v = oTemplate.oInitValue;
    switch (o.eKind)
    {
    case ModelRow::kNumber:
        v.SetNumberValue(o.fNumber);
        break;
    case ModelRow::kString:
        v.SetStringValue(String(o.pText));
        break;
    case ModelRow::kBoolean:
        v.SetBooleanValue(o.fNumber != 0.0f);
        break;
    case ModelRow::kTable:
        v.SetType(AIVariable::kTypeTable);
        break;
    case ModelRow::kObject:
        v.SetType(AIVariable::kTypeObject);
        break;
    case ModelRow::kXML:
    {
        // Stays empty when the row names no document, and the variable then starts with an empty
        // one.
        XMLObject oDocument;
        if (o.pText && o.pText[0])
        {
            std::string sFile = (fs::path(sContentFolder) / "xml" / o.pText).string();
            std::error_code oError;
            // The content's own xml folder is tried first. A missing file counts as an error only
            // when a folder of generated documents was given.
            if (!fs::exists(sFile, oError) && sGeneratedDocuments.empty())
            {
                // A pack described without the songs that make the document
                // (a test's small pack) starts the variable empty.
                fprintf(stderr, "contenttool: the variable '%s' starts empty: no '%s' in this pack\n", o.pName,
                        o.pText);
                v.SetXMLObjectValue(oDocument);
                // Leaves the switch and not the function, so the variable is still added.
                break;
            }
            // A document missing from the content is looked for among the generated ones. If it is
            // missing there too, the read below fails and the message names this second path.
            if (!fs::exists(sFile, oError)) sFile = (fs::path(sGeneratedDocuments) / o.pText).string();
            if (!oDocument.CreateFromFile(sFile.c_str()) || oDocument.HasError())
            {
                fprintf(stderr, "contenttool: the document '%s' of the variable '%s' cannot be read\n",
                        sFile.c_str(), o.pName);
                return false;
            }
        }
        v.SetXMLObjectValue(oDocument);
        break;
    }
    default:
        return false;
    }
    if (!oModel.GetVariables().Add(String(o.pName), oTemplate))
    {
        fprintf(stderr, "contenttool: the model '%s' names the variable '%s' twice\n", oModel.GetName().GetBuffer(),
                o.pName);
        return false;
    }
    return true;
}

// Builds one model in memory and saves it only if every row and the initial state went in.
// Failures set bMade and leave the loop instead of returning, so that the single Release near the
// end is always reached.
bool WriteModel(const ModelList& oList, const std::string& sContentFolder, const std::string& sGeneratedDocuments)
{
    AIModel* pModel = nullptr;
    if (!AIModel::Create(&pModel) || !pModel) return false;
    pModel->SetName(String(oList.pName));
    bool bMade = true;
    for (const ModelRow& o : oList.aRows)
    {
        if (o.eKind == ModelRow::kState)
        {
            // The engine never calls a body marked empty, compiled or not: only
            // a state that does nothing is marked so.
            bMade = pModel->GetStates().AddEmpty(String(o.pName));
            // The row's 1 marks all three bodies empty together; a list cannot mark only one of
            // them. A state with 0 keeps the flags AddEmpty gave it.
            if (bMade && o.fNumber != 0.0f)
                pModel->GetStates().Get(String(o.pName))->iFlags =
                    AIState::kFlagOnEnterEmpty | AIState::kFlagOnLoopEmpty | AIState::kFlagOnLeaveEmpty;
        }
        else if (o.eKind == ModelRow::kHandler)
        {
            AIModel::Handler* p = pModel->AddHandler(String(o.pName));
            bMade = p != nullptr;
            // The name alone decides: one that is valid for a custom handler gets the flag, and
            // the others are left as handlers the engine raises.
            if (p && AIModel::IsValidCustomHandlerName(String(o.pName))) p->iFlags |= AIModel::Handler::kFlagCustom;
        }
        else
        {
            bMade = AddVariable(*pModel, o, sContentFolder, sGeneratedDocuments);
        }
        if (!bMade) break;
    }
    if (bMade && oList.pInitialState[0])
    {
        // Cleared so that only a match in the loop sets it again. An initial state that is not
        // among the rows thus fails the model.
        bMade = false;
        // SetStateAsInitial takes an index, so the name is searched for among the keys. This has
        // to follow the row loop, when all states are in.
        for (uint32 i = 0; i < pModel->GetStates().GetCount(); i++)
        {
            if (pModel->GetStates().GetKeyAt(i) == oList.pInitialState)
            {
                pModel->SetStateAsInitial(i);
                bMade = true;
            }
        }
        if (!bMade)
            fprintf(stderr, "contenttool: the model '%s' has no state '%s' to start in\n", oList.pName,
                    oList.pInitialState);
    }
    // The && skips Save after an earlier failure, so an incomplete model is not written.
    bMade = bMade && pModel->Save();
    pModel->Release();
    // Also printed after a more exact message from above, to name the model it belongs to.
    if (!bMade) fprintf(stderr, "contenttool: cannot write the AI model '%s'\n", oList.pName);
    return bMade;
}

} // namespace

// Writes every listed model, CamAI included. It stops at the first failure, and models saved
// before that stay on disk.
bool WriteAIModels(const std::string& sContentFolder, const std::string& sWork, const std::string& sGeneratedDocuments)
{
    const ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    std::error_code oError;
    fs::create_directories(fs::path(sWork) / pFactory->GetResourceDirectory().GetBuffer() /
                               pFactory->GetDirectory(Resource::kTypeAIModel).GetBuffer(),
                           oError);
    // The error code is tested and not the return value, because create_directories also returns
    // false when the folder already exists.
    if (oError)
    {
        fprintf(stderr, "contenttool: cannot create the AI models' folder: %s\n", oError.message().c_str());
        return false;
    }
    for (const ModelList& o : MakeModelLists())
    {
        if (!WriteModel(o, sContentFolder, sGeneratedDocuments)) return false;
    }
    return true;
}

// Loads the user's models by name and adds them to the game in the order of aUserModels, so that
// order is the one they start in. The models must be available to the resource factory by then;
// the first that is not ends the call with false, with the earlier ones already added.
bool AddUserAIModels(Game& oGame)
{
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    for (const char* pName : aUserModels)
    {
        Resource* p = pFactory->GetResource(Resource::kTypeAIModel, String(pName));
        if (!p)
        {
            fprintf(stderr, "contenttool: the user's model '%s' cannot be loaded\n", pName);
            return false;
        }
        const bool bAdded = oGame.AddDefaultPlayerAIModel(static_cast<AIModel*>(p));
        // Gives back the reference taken by GetResource. It comes before the test of bAdded so
        // that a failed add releases it too.
        p->Release();
        if (!bAdded) return false;
    }
    return true;
}
