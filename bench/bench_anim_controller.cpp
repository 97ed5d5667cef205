// Animation controller update: 100 skinned objects, each with four layers
// (three replace layers and one additive) over a 50-joint skeleton, posed
// and advanced one frame per iteration, against a hand-written loop that
// evaluates the same curves with the channels looked up in advance, blends
// them with the same formulas into the same joint arrays and updates the
// poses the same way, in the same run. Prints ours over the hand loop (1.2
// or below is the goal). Also times the load of a skeleton file that claims
// 4,294,967,295 joints and holds one (goal: under 2 s).
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include "FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// The crowd is built once and shared: each object's controller and the hand loop write to the same
// skinning data, while each side advances cursors of its own. The program starts the kernel,
// builds the crowd, checks one frame of each side against the other, warms both, and then writes
// the skeleton file that the load benchmark reads through the kernel's work path. That path must
// be set before the benchmarks run, and the temporary folder is removed after them.
const uint32 kObjects = 100;
const uint32 kJoints = 50;
const uint32 kLayers = 4;
const uint32 kKeys = 20;
const uint32 kLastFrame = 200;
const float kFrameTime = 1.0f / 60.0f;
const float kSpeed = 30.0f;
// One weight per layer, the last being the additive one. The three replace layers add up to 2, so
// their shares are 0.5, 0.25 and 0.25.
const float kLevels[kLayers] = {1.0f, 0.5f, 0.5f, 0.25f};

struct Crowd
{
    GFXSkeleton* pSkeleton = nullptr;
    GFXMesh* pMesh = nullptr;
    AnimBank* pBank = nullptr;
    std::vector<Object*> aObjects;
    // The hand loop's view: channel of each layer's clip by joint index, and
    // its own cursors.
    const AnimChannel* aChannels[kLayers][kJoints] = {};
    // Holds kLayers cursors per object, one object after another: layer l of object i is at i *
    // kLayers + l.
    std::vector<float> aCursors;

    // Builds the skeleton, then one clip per layer, then the objects, as each step uses the one
    // before. It appends to the lists, so it is meant to run once; false means something could not
    // be created and the crowd is incomplete.
    bool Make()
    {
        uint32 s = 7;
        auto Unit = [&s]() { return (float)(((s = s * 1103515245u + 12345u) >> 8) % 20001) / 10000.0f - 1.0f; };
        if (!GFXSkeleton::Create(&pSkeleton) || !GFXMesh::Create(&pMesh) || !AnimBank::Create(&pBank)) return false;
        std::vector<std::string> aNames;
        for (uint32 j = 0; j < kJoints; j++)
        {
            aNames.push_back("j" + std::to_string(j));
            if (!pSkeleton->AddEmptyJoint(String(aNames.back().c_str()))) return false;
        }
        // Links the joints in a single chain, each one the child of the joint before it. Joint 0
        // is left as it was added.
        for (uint32 j = 1; j < kJoints; j++)
        {
            GFXSkeleton::Joint* p = pSkeleton->GetJoint(GFXSkeleton::ComputeJointKey(String(aNames[j].c_str())));
            p->iParentKey = GFXSkeleton::ComputeJointKey(String(aNames[j - 1].c_str()));
            p->oBindTranslation = Vector3(0.1f, 0.0f, 0.0f);
        }
        // Comes after the loop because the absolute values depend on the parents and bind
        // translations set there.
        pSkeleton->ComputeAbsoluteValues();
        pMesh->SetSkeleton(pSkeleton);

        for (uint32 l = 0; l < kLayers; l++)
        {
            AnimClip* pClip = nullptr;
            if (!AnimClip::Create(&pClip)) return false;
            for (uint32 j = 0; j < kJoints; j++)
            {
                pClip->AddChannel(String(aNames[j].c_str()));
                AnimChannel* c = pClip->GetChannel(AnimClip::ComputeChannelID(String(aNames[j].c_str())));
                c->AddTrack(AnimTrack::kTypeTranslation);
                c->AddTrack(AnimTrack::kTypeRotation);
                AnimCurve& t = c->GetTrack(AnimTrack::kTypeTranslation, false)->GetCurve();
                AnimCurve& r = c->GetTrack(AnimTrack::kTypeRotation, false)->GetCurve();
                t.SetKeyType(AnimCurve::kKeyTypeVector3);
                r.SetKeyType(AnimCurve::kKeyTypeQuaternion);
                for (uint32 k = 0; k < kKeys; k++)
                {
                    // Integer division spreads 20 keys over 0 to 200: k = 1 gives 10, k = 2 gives
                    // 21 and k = 19 gives exactly 200, the frame at which the hand loop starts
                    // again.
                    const uint32 f = k * kLastFrame / (kKeys - 1);
                    t.AddKey(f, Vector3(0.1f + 0.05f * Unit(), 0.05f * Unit(), 0.05f * Unit()));
                    // With w at 1 and the other parts within 0.3, any two of these rotations have
                    // a positive dot product (at least 1 - 3 * 0.09 = 0.73 before normalising), so
                    // no blend has to flip a sign.
                    Quaternion q(0.3f * Unit(), 0.3f * Unit(), 0.3f * Unit(), 1.0f);
                    q.Normalize();
                    r.AddKey(f, q);
                }
            }
            pClip->ComputeKeyFrameRange();
            pBank->SetClip(l, pClip);
            // The clip is still used below and its channels are kept for the whole run, so from
            // here on they depend on the bank's hold on the clip.
            pClip->Release();
            // Stores the channels in the skeleton's joint order, so the hand loop needs no lookup.
            // A joint key is passed where a channel ID is expected, which works as long as both
            // are computed alike from the same name.
            for (uint32 j = 0; j < kJoints; j++)
                aChannels[l][j] = pClip->GetChannel(pSkeleton->GetJointKeyAt(j));
        }

        ObjectFactory* pFactory = Kernel::GetInstance()->GetObjectFactory();
        for (uint32 i = 0; i < kObjects; i++)
        {
            Object* p = pFactory->CreateObject(Object::kTypeShape, 0);
            if (!p) return false;
            aObjects.push_back(p);
            auto* pShape = static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
            if (!pShape->CreateMeshInstance(pMesh) || !pShape->GetMeshInstance()->SetupSkinningData()) return false;
            if (!p->CreateAnimController()) return false;
            AnimController& o = *p->GetAnimController();
            o.SetAnimBank(pBank);
            o.SetFlags(AnimController::kFlagPlaybackEnabled | AnimController::kFlagAnimateHiddenJoints);
            for (uint32 l = 0; l < kLayers; l++)
            {
                // Layer l plays the bank's clip l.
                o.ChangeClip(l, l);
                o.ChangePlaybackLevel(l, kLevels[l]);
                o.ChangePlaybackSpeed(l, kSpeed);
                // Spreads the starting frames so that objects and layers are not in step: object
                // 30 and layer 2 give (210 + 26) % 200 = 36.
                o.ChangePlaybackCursor(l, (float)((i * 7 + l * 13) % kLastFrame));
                o.ChangePlaybackIgnoreNotAnimatedChannels(l, true);
            }
            o.ChangeBlendMode(kLayers - 1, AnimController::kBlendModeAdditive);
            // A frame of zero length, run before the cursors are copied, so the hand loop starts
            // from what the controller holds after it.
            o.RunOneFrame(0.0f, nullptr, true);
            for (uint32 l = 0; l < kLayers; l++) aCursors.push_back(o.GetPlaybackCursor(l));
        }
        return true;
    }
};

// Returns an empty crowd until Make has run on it; the benchmarks use it as it stands.
Crowd& TheScene()
{
    static Crowd o;
    return o;
}

void RunOurs(Crowd& o)
{
    for (Object* p : o.aObjects) p->GetAnimController()->RunOneFrame(kFrameTime, nullptr, false);
}

// The same pose by hand: channels known in advance, the weighted means and
// the chained rotation interpolation, the additive layer on top, then the
// pose's update and the loop of every cursor.
void RunByHand(Crowd& o)
{
    // Half a frame per call (30 / 60), so a clip of 200 frames lasts about 400 calls.
    const float fStep = kFrameTime * kSpeed;
    const float fReplaceWeight = kLevels[0] + kLevels[1] + kLevels[2];
    for (uint32 i = 0; i < kObjects; i++)
    {
        Object* p = o.aObjects[i];
        float* aCursors = &o.aCursors[i * kLayers];
        auto* pShape = static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
        GFXSkinningData* pData = pShape->GetMeshInstance()->GetSkinningData();
        // The joints are written between Lock and Unlock, one pair per object.
        pData->Lock(GFXSkinningData::kLockModeWrite);
        for (uint32 j = 0; j < kJoints; j++)
        {
            const GFXSkeleton::Joint& d = o.pSkeleton->GetJointAt(j);
            Vector3 t[kLayers];
            Quaternion r[kLayers];
            for (uint32 l = 0; l < kLayers; l++)
            {
                // The bind pose is put in first, so a curve that gives no value leaves the joint
                // at rest.
                t[l] = d.oBindTranslation;
                r[l] = d.oBindRotation;
                o.aChannels[l][j]->GetTrack(AnimTrack::kTypeTranslation, false)->GetCurve().Evaluate(aCursors[l], t[l]);
                // The last layer's rotation is not read; that layer enters the pose through its
                // translation alone.
                if (l + 1 < kLayers)
                    o.aChannels[l][j]->GetTrack(AnimTrack::kTypeRotation, false)->GetCurve().Evaluate(aCursors[l],
                                                                                                       r[l]);
            }
            Vector3 oT(0.0f, 0.0f, 0.0f);
            // A weighted mean of the replace layers: 0.5 of the first and 0.25 of each of the
            // other two.
            for (uint32 l = 0; l + 1 < kLayers; l++) oT += t[l] * (kLevels[l] / fReplaceWeight);
            // Rotations are blended one after another, so the order matters. Moving by 0.25
            // towards the second and then by 0.25 towards the third leaves shares of roughly 0.56,
            // 0.19 and 0.25, not the 0.5, 0.25 and 0.25 of the translations.
            Quaternion oR = r[0];
            for (uint32 l = 1; l + 1 < kLayers; l++)
                oR = AnimCurve::InterpolateRotation(oR, r[l], kLevels[l] / fReplaceWeight);
            // The additive layer adds its distance from the bind pose, scaled by its level: with a
            // bind x of 0.1 and a key value of 0.14, it adds 0.04 * 0.25 = 0.01.
            oT += (t[kLayers - 1] - d.oBindTranslation) * kLevels[kLayers - 1];
            GFXSkinningData::Joint& oJoint = pData->GetJointAt(j);
            oJoint.oLocalTranslation = oT;
            oJoint.oLocalRotation = oR;
            // The clips have no scale track, so the scale comes straight from the skeleton.
            oJoint.oLocalScale = d.oScale;
            pData->SetChanged();
        }
        pData->Unlock();
        p->InvalidateBoundingVolumesInternal(true, false);
        for (uint32 l = 0; l < kLayers; l++)
        {
            // Cursors move after the pose is written, so the first call poses the frames copied
            // from the controller. A cursor that reaches 200 goes back to exactly 0 and drops any
            // excess.
            aCursors[l] += fStep;
            if (aCursors[l] >= (float)kLastFrame) aCursors[l] = 0.0f;
        }
    }
}

void BM_AnimControllerUpdate(benchmark::State& oState)
{
    for (auto _ : oState) RunOurs(TheScene());
    // Counts one item per object, so the reported rate is objects posed per second.
    oState.SetItemsProcessed((int64_t)oState.iterations() * kObjects);
}

void BM_HandWrittenPoseLoop(benchmark::State& oState)
{
    for (auto _ : oState) RunByHand(TheScene());
    oState.SetItemsProcessed((int64_t)oState.iterations() * kObjects);
}

// A version-3 skeleton file whose count says 2^32 - 1 joints, with one
// joint's section: its reading must end with the data.
std::string ClaimingSkeletonBytes()
{
    // The length is given because the bytes contain zeros; without it the string would end at the
    // first one.
    std::string s("\x03\x00\x00\x00NcX\x03", 8);
    auto Word = [](std::string& o, uint32 v)
    {
        // Writes the lowest byte first, so 4 becomes 04 00 00 00.
        for (int i = 0; i < 4; i++) o += (char)(v >> (8 * i));
    };
    Word(s, 0);
    Word(s, 0xFFFFFFFFu);
    std::string sSection;
    Word(sSection, GFXSkeleton::ComputeJointKey(String("Root")));
    const float aFloats[14] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    for (float f : aFloats)
    {
        // Copies the float's bits into an integer, so that it goes through the same byte order as
        // the other words.
        uint32 v;
        memcpy(&v, &f, 4);
        Word(sSection, v);
    }
    Word(sSection, GFXSkeleton::kNoParent);
    // The length of the name that follows, which has no terminator; the two must change together.
    Word(sSection, 4);
    sSection += "Root";
    // The section's size in bytes goes before it: 4 for the key, 56 for the floats, 4 for the
    // parent, 4 for the name's length and 4 for the name, 72 in all.
    Word(s, (uint32)sSection.size());
    return s + sSection;
}

void BM_SkeletonLoadClaimingAllJoints(benchmark::State& oState)
{
    for (auto _ : oState)
    {
        // A new skeleton for each iteration, so each one times a load into an empty object.
        GFXSkeleton* p = nullptr;
        if (!GFXSkeleton::Create(&p))
        {
            oState.SkipWithError("no skeleton");
            break;
        }
        // Must match the name of the file written in main, Claims.ske.
        p->SetName(String("Claims"));
        // A load that fails or yields another number of joints marks the run as an error, and the
        // reporter keeps no figure for such a run.
        if (!p->Load() || p->GetJointCount() != 1) oState.SkipWithError("the file does not load one joint");
        p->Release();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the crowd is made, which takes the object factory from the kernel.
    if (!Kernel::GetInstance()->Init(Kernel::kModePlayer)) return 1;
    Crowd& o = TheScene();
    if (!o.Make())
    {
        fprintf(stderr, "cannot make the objects\n");
        return 1;
    }
    // Both sides pose the same joints: the hand loop must give the
    // controller's pose.
    RunByHand(o);
    // Copies the hand loop's result, because the controller's frame then writes over the same
    // joints. Each side has made one step from the same cursors, so the poses compare frame for
    // frame.
    std::vector<Vector3> aHand;
    for (Object* p : o.aObjects)
    {
        auto* pShape = static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
        const GFXSkinningData* pData = pShape->GetMeshInstance()->GetSkinningData();
        for (uint32 j = 0; j < kJoints; j++) aHand.push_back(pData->GetJointAt(j).oLocalTranslation);
    }
    RunOurs(o);
    for (uint32 i = 0; i < kObjects; i++)
    {
        auto* pShape = static_cast<ObjectShapeAttributes*>(o.aObjects[i]->GetAttributes(Object::kTypeShape));
        const GFXSkinningData* pData = pShape->GetMeshInstance()->GetSkinningData();
        for (uint32 j = 0; j < kJoints; j++)
        {
            const Vector3 d = pData->GetJointAt(j).oLocalTranslation - aHand[i * kJoints + j];
            // Allows a difference of 1e-5 in length for rounding between the two ways of summing.
            if (d.GetLength() > 1e-5f)
            {
                fprintf(stderr, "the two sides disagree at object %u joint %u\n", i, j);
                return 1;
            }
        }
    }
    // Warm both sides before timing.
    for (int i = 0; i < 20; i++)
    {
        RunOurs(o);
        RunByHand(o);
    }
    // The skeleton file sits in a work folder of its own.
    char aFolder[] = "/tmp/qel-anim-controller-bench-XXXXXX";
    // Replaces the X's in place, which is why the path is a writable array and not a pointer to a
    // literal.
    if (!mkdtemp(aFolder)) return 1;
    const std::string sResources = std::string(aFolder) + "/Resources";
    const std::string sSkeletons = sResources + "/Skeletons";
    const std::string sSkeleton = sSkeletons + "/Claims.ske";
    mkdir(sResources.c_str(), 0700);
    mkdir(sSkeletons.c_str(), 0700);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything loads it.
    std::ofstream(sSkeleton, std::ios::binary) << ClaimingSkeletonBytes();
    Kernel::GetInstance()->SetWorkPath(String(aFolder));
    benchmark::RegisterBenchmark("BM_AnimControllerUpdate", BM_AnimControllerUpdate);
    benchmark::RegisterBenchmark("BM_HandWrittenPoseLoop", BM_HandWrittenPoseLoop);
    benchmark::RegisterBenchmark("BM_SkeletonLoadClaimingAllJoints", BM_SkeletonLoadClaimingAllJoints);
    if (!InitializeRepeated(argc, argv)) return 1;
    FigureReporter oReporter;
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    // With the default repetitions both figures are medians of real time, so this is the
    // controller's median over the hand loop's: 1.1 means it takes 10% longer.
    printf("controller / hand-written loop: %.3f (goal: 1.2 or below)\n",
           oReporter.Ratio("BM_AnimControllerUpdate", "BM_HandWrittenPoseLoop"));
    // Figures are in nanoseconds, the library's default unit, so dividing by 1000 gives
    // microseconds.
    printf("skeleton file claiming 4,294,967,295 joints, holding one, loaded: %.1f us (goal: under 2 s)\n",
           oReporter.Figure("BM_SkeletonLoadClaimingAllJoints") / 1000.0);
    // Removed from the inside out, since rmdir takes only empty folders.
    unlink(sSkeleton.c_str());
    rmdir(sSkeletons.c_str());
    rmdir(sResources.c_str());
    rmdir(aFolder);
    benchmark::Shutdown();
    return 0;
}
