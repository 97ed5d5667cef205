// A device back end with occlusion queries, scripted by the test. It sets the
// device's query capability while installed; handles are numbered from 1;
// each check answers from the script (a visible-pixel count, or not ready;
// a handle without a script line sees one pixel); each instanced submission
// is recorded with the device state of that moment, and its boxes are drawn
// one by one through the device, so that they show in the picture as far as
// that state lets them.
#pragma once

#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstdint>
#include <map>
#include <vector>

namespace QelTest
{

class ScriptedOcclusionQueries : public Torvane::EngineCore::GFXDevice::OcclusionQueryBackEnd
{
public:
    typedef Torvane::EngineCore::GFXDevice GFXDevice;
    typedef Torvane::EngineCore::Matrix44 Matrix44;
    typedef Torvane::EngineCore::uint32 uint32;

    static const int64_t kNotReady = -1;

    struct Submission
    {
        std::vector<uint32> aQueries;
        std::vector<Matrix44> aMatrices;
        bool bColorWrite, bDepthTest, bDepthWrite, bVertexPrograms, bFragmentPrograms;
    };

    explicit ScriptedOcclusionQueries(GFXDevice* p) : pDevice(p)
    {
        pDevice->bOcclusionQueries = true;
        pDevice->pOcclusionQueryBackEnd = this;
    }
    ~ScriptedOcclusionQueries() override
    {
        pDevice->pOcclusionQueryBackEnd = nullptr;
        pDevice->bOcclusionQueries = false;
    }
    ScriptedOcclusionQueries(const ScriptedOcclusionQueries&) = delete;
    ScriptedOcclusionQueries& operator=(const ScriptedOcclusionQueries&) = delete;

    bool Create(uint32* pQuery) override
    {
        if (aCreated.size() >= iCreateLimit) return false;
        *pQuery = iNext++;
        aCreated.push_back(*pQuery);
        return true;
    }
    void Destroy(uint32 iQuery) override { aDestroyed.push_back(iQuery); }
    bool Check(uint32 iQuery, uint32* pCount) override
    {
        aChecked.push_back(iQuery);
        const auto it = oAnswers.find(iQuery);
        const int64_t a = it == oAnswers.end() ? 1 : it->second;
        if (a == kNotReady) return false;
        *pCount = (uint32)a;
        return true;
    }
    bool SubmitInstanced(GFXDevice& d, uint32 iCount, const Matrix44* pMatrices, const uint32* pQueries) override
    {
        Submission s;
        s.aQueries.assign(pQueries, pQueries + iCount);
        s.aMatrices.assign(pMatrices, pMatrices + iCount);
        s.bColorWrite = d.bWriteRed && d.bWriteGreen && d.bWriteBlue;
        s.bDepthTest = d.bDepthTest;
        s.bDepthWrite = d.bDepthWrite;
        s.bVertexPrograms = d.bUseVertexPrograms;
        s.bFragmentPrograms = d.bUseFragmentPrograms;
        aSubmissions.push_back(s);
        for (uint32 i = 0; bDrawBoxes && i < iCount; i++)
        {
            d.SetModelMatrix(&pMatrices[i], nullptr);
            d.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
        }
        return true;
    }

    // The answer to the object's pending query at the next collection.
    void Answer(const Torvane::EngineCore::RendererOcclusionManager& m, const Torvane::EngineCore::Object* p,
                int64_t iAnswer)
    {
        uint32 iQuery = 0;
        if (m.GetPendingQuery(p, iQuery)) oAnswers[iQuery] = iAnswer;
    }

    std::map<uint32, int64_t> oAnswers;
    std::vector<uint32> aCreated, aDestroyed, aChecked;
    std::vector<Submission> aSubmissions;
    size_t iCreateLimit = SIZE_MAX;
    bool bDrawBoxes = true;

private:
    GFXDevice* pDevice;
    uint32 iNext = 1;
};

} // namespace QelTest
