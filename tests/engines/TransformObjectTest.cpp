// The transform object over a scripted codec object: its command and parameter table, the
// capability queries, the reference count, the factory and the codec-object switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <engines/KVViEnc.h>
#include <engines/h264/H264VidEncoder.h>
#include <win32/module.h>

#include "TestHost.h"

namespace {

// What the scripted codec objects answer, and the calls they saw ("Open 5" is Open on the
// object built for type 5).
struct Script {
    // Handed back through args.result by the constructor. It decides whether the new object is
    // kept or discarded.
    HRESULT construct = S_OK;
    DWORD caps = 0;  // 0: leave the capability word alone
    HRESULT valid = S_OK;
    // Answers to SetParameter, as valid is to ValidParameter. A test can give each an unusual
    // value, such as 0x77, to see whether it comes through unchanged.
    HRESULT set = S_OK;
    HRESULT open = S_OK;
    HRESULT flush = S_OK;
    HRESULT reset = S_OK;
    // One list for all scripted objects, so the order between closing an old object and building
    // its successor can be checked.
    std::vector<std::string> calls;
};
// Global because the objects are built by a factory that gets only the construction arguments; a
// test has no other way to reach them beforehand.
Script g_script;

// Logs each call before answering. Methods with a result in the script return that, the others
// return the S_OK that Log gives.
class CScriptedEncoder : public CVidEncoder {
public:
    explicit CScriptedEncoder(const CodecObjectArgs& args) : m_type(args.codecType) {
        Log("new");
        // Leaving the word alone for 0 lets CapabilityQueries see what the transform object holds
        // before any codec object has written to it.
        if (g_script.caps) *args.caps = g_script.caps;
        *args.result = g_script.construct;
    }
    ~CScriptedEncoder() override { Log("delete"); }
    // The id is read through the pointer, so the log also shows that the caller's record arrived:
    // PARAM_ID_ENCODER appears as 256.
    HRESULT GetDefaultParameter(ENCODER_PARAM* p) override { return Log("GetDefaultParameter", p->id); }
    HRESULT Open(DWORD vga) override {
        Log("Open", vga);
        return g_script.open;
    }
    // The start time is cut to 32 bits for the log, so tests should use times that fit.
    HRESULT Encode(SAMPLE_PARAM* f) override { return Log("Encode", static_cast<DWORD>(f->rtStart)); }
    HRESULT Close() override { return Log("Close"); }
    HRESULT ValidParameter(ENCODER_PARAM*) override {
        Log("ValidParameter");
        return g_script.valid;
    }
    HRESULT GetParameter(ENCODER_PARAM* p) override { return Log("GetParameter", p->id); }
    HRESULT SetParameter(ENCODER_PARAM*) override {
        Log("SetParameter");
        return g_script.set;
    }
    HRESULT SetExtParam(VPP_PARAM* v) override { return Log("SetExtParam", v->id); }
    HRESULT UpdateBitrate(INT kbps, DWORD) override { return Log("UpdateBitrate", static_cast<DWORD>(kbps)); }
    HRESULT SetHeaderData(BYTE*, DWORD length) override { return Log("SetHeaderData", length); }
    HRESULT SetCallback(ENCODER_CALLBACK* c) override { return Log("SetCallback", c->reserved0); }
    HRESULT Reset() override {
        Log("Reset");
        return g_script.reset;
    }
    HRESULT Flush(DWORD flag) override {
        Log("Flush", flag);
        return g_script.flush;
    }

private:
    // An argument of ~0u means that there is none, and the call is logged with the type alone. A
    // real argument of 0xFFFFFFFF would look the same in the log.
    HRESULT Log(const char* what, DWORD arg = ~0u) {
        std::string call = std::string(what) + " " + std::to_string(m_type);
        if (arg != ~0u) call += " " + std::to_string(arg);
        g_script.calls.push_back(call);
        return S_OK;
    }
    DWORD m_type;
};

using Calls = std::vector<std::string>;

// Replaces entries in both codec-object maps with scripted ones for the length of a test. Types 5
// and 2 can be built at creation, 5 and 6 by a start command, so a switch from 5 to 6 must go
// through the start map.
class TransformObject : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears answers and logged calls left by an earlier test, since the script outlives the
        // fixture.
        g_script = Script{};
        // This number comes back as the last one in the Open entries: "Open 6 5" is the object for
        // type 6 opened with VGA type 5.
        TestSetVGAType(5);
        for (DWORD type : {5u, 2u}) KvRegisterCodecObject(CodecObjectMap::Construct, type, &MakeCodecObject<CScriptedEncoder>);
        for (DWORD type : {5u, 6u}) KvRegisterCodecObject(CodecObjectMap::Start, type, &MakeCodecObject<CScriptedEncoder>);
        // Ids that build nothing, whatever the built-in maps hold.
        KvRegisterCodecObject(CodecObjectMap::Construct, 7, nullptr);
        KvRegisterCodecObject(CodecObjectMap::Start, 9, nullptr);
    }
    void TearDown() override {
        // These lists must name the ids registered in SetUp, including those set to null. An
        // override left behind would reach the CodecObjectMaps test, which expects the built-in
        // maps.
        for (DWORD type : {2u, 5u, 7u}) KvUnregisterCodecObject(CodecObjectMap::Construct, type);
        for (DWORD type : {5u, 6u, 9u}) KvUnregisterCodecObject(CodecObjectMap::Start, type);
    }
    // A transform object with one reference.
    IKVTransformObject* Create(int type, HRESULT expected = S_OK) {
        // Starts as a non-null value so that a failing factory is seen to clear it and not merely
        // to leave it alone.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateTransformObject(&object, type), expected);
        auto* transform = static_cast<IKVTransformObject*>(object);
        if (transform) {
            // A result of 1 shows that the factory hands the object out with a count of 0. Each
            // test then owns this one reference and ends the object with Release.
            EXPECT_EQ(transform->AddRef(), 1);
        }
        return transform;
    }
    // One without codec object, which the factory never hands out.
    IKVTransformObject* CreateEmpty() {
        HRESULT hr = S_OK;
        // Built with new because the factory would discard it. Type 7 is registered to build
        // nothing, so the constructor reports E_FAIL while the object itself stays usable.
        auto* transform = new CKVViEnc(7, &hr);
        EXPECT_EQ(hr, E_FAIL);
        // Brings the count to 1 as in Create, so that a single Release destroys it here too.
        transform->AddRef();
        return transform;
    }
    // Returns the calls logged since the last take and empties the list. Taking once and ignoring
    // the result drops the entries made by setup steps.
    Calls TakeCalls() {
        Calls calls = g_script.calls;
        g_script.calls.clear();
        return calls;
    }
};

}  // namespace

TEST_F(TransformObject, FactoryKeepsNothingWhenItFails) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateTransformObject(nullptr, 5), E_POINTER);
    // Type 7 has an entry that is null; the other ids are expected to find no factory either. All
    // of them have to end in the same E_FAIL.
    for (int type : {7, 0x45, 12345, -1}) {
        object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateTransformObject(&object, type), E_FAIL) << type;
        EXPECT_EQ(object, nullptr);
    }
    // The codec object reports a failed construction: it is discarded, and so is the
    // transform object (ASan reports any leak).
    g_script.construct = E_FAIL;
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateTransformObject(&object, 5), E_FAIL);
    EXPECT_EQ(object, nullptr);
    // There is no "Close 5" between the two: an object that reports a failed construction is
    // deleted without being closed.
    EXPECT_EQ(TakeCalls(), (Calls{"new 5", "delete 5"}));
}

TEST_F(TransformObject, ReferenceCountAndInterfaces) {
    IKVTransformObject* transform = Create(5);
    ASSERT_NE(transform, nullptr);
    void* out = nullptr;
    EXPECT_EQ(transform->QueryInterface(&IID_IKVTransformObject, &out), S_OK);
    EXPECT_EQ(out, transform);
    EXPECT_EQ(transform->QueryInterface(&IID_IKVBaseObject, &out), S_OK);
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Set to non-null again so that the null below proves that the failed query wrote it.
    out = transform;
    EXPECT_EQ(transform->QueryInterface(&other, &out), TRANSFORM_E_UNKNOWN);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(transform->QueryInterface(nullptr, &out), TRANSFORM_E_UNKNOWN);
    // A missing output pointer has a code of its own, different from the one for a missing or
    // unknown interface id.
    EXPECT_EQ(transform->QueryInterface(&IID_IKVBaseObject, nullptr), TRANSFORM_E_NULLOUT);
    // Create left the count at 1 and the two successful queries raised it to 3, so this gives 4.
    // Had a failed query added a reference, the number would be higher.
    EXPECT_EQ(transform->AddRef(), 4);
    EXPECT_EQ(transform->Release(), 3);
    EXPECT_EQ(transform->Release(), 2);
    EXPECT_EQ(transform->Release(), 1);
    TakeCalls();
    // The count reaches 0 and the object destroys itself, so the pointer must not be used after
    // this line.
    EXPECT_EQ(transform->Release(), 0);
    // The codec object is closed before it goes.
    EXPECT_EQ(TakeCalls(), (Calls{"Close 5", "delete 5"}));
}

TEST_F(TransformObject, GetInfo) {
    IKVTransformObject* transform = Create(5);
    INT a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(transform->GetInfo(&a, &b, nullptr, &d), E_INVALIDARG);
    // Four values of 9 add up to 36, so one null argument keeps the other three from being written
    // as well.
    EXPECT_EQ(a + b + c + d, 36);
    EXPECT_EQ(transform->GetInfo(&a, &b, &c, &d), S_OK);
    EXPECT_EQ((std::vector<INT>{a, b, c, d}), (std::vector<INT>{1, 0, 0, 1}));
    transform->Release();
}

TEST_F(TransformObject, CapabilityQueries) {
    struct Case {
        DWORD caps;  // 0: the initial word
        HRESULT cpu, gpu, gpu2;
    };
    // The first row leaves the initial word in place, which answers for the CPU only. In the last
    // row the extra bits 0xF0 must not make the CPU or GPU query succeed.
    const Case cases[] = {{0, S_OK, E_FAIL, E_FAIL}, {KV_CAPS_CPU | KV_CAPS_GPU, S_OK, S_OK, E_FAIL},
                          {KV_CAPS_GPU2 | 0xF0, E_FAIL, E_FAIL, S_OK}};
    for (const Case& c : cases) {
        g_script.caps = c.caps;
        // A new object for each row, because the codec object reports its capabilities while it is
        // being built.
        IKVTransformObject* transform = Create(2);
        EXPECT_EQ(transform->QueryCaps(0, 0, 0, 0), c.cpu);
        // A query value that is not known gets the same answer as 0, the CPU one.
        EXPECT_EQ(transform->QueryCaps(0x12345, 0, 0, 0), c.cpu);
        EXPECT_EQ(transform->QueryCaps(TRANSFORM_CAPS_GPU, 0, 0, 0), c.gpu);
        EXPECT_EQ(transform->QueryCaps(TRANSFORM_CAPS_GPU2, 0, 0, 0), c.gpu2);
        transform->Release();
    }
}

TEST_F(TransformObject, ControlTable) {
    // The three answers are chosen to differ from S_OK, so the table shows which of them the
    // transform object passes on.
    g_script.flush = 0x1234;
    g_script.reset = E_FAIL;
    g_script.open = 1;  // a codec's positive failure code is passed on as it is
    // Differs from the 5 of SetUp, so the start row can only log "Open 5 2" if the type is asked
    // for after this change.
    TestSetVGAType(2);
    IKVTransformObject* transform = Create(5);
    TakeCalls();
    struct Case {
        DWORD cmd, a, b;
        HRESULT result;
        Calls calls;
    };
    // Unknown commands are refused, while 2, 4 and 5 are accepted without reaching the codec
    // object. A reset answers S_OK although the codec said E_FAIL, but the flush and start results
    // come through as 0x1234 and 1. Flush takes its flag from the second argument; start takes the
    // codec type from the first, and 5 keeps the present object.
    const Case cases[] = {
        {0, 0, 0, TRANSFORM_E_UNKNOWN, {}},
        {7, 0, 0, TRANSFORM_E_UNKNOWN, {}},
        {0xFFFFFFFF, 0, 0, TRANSFORM_E_UNKNOWN, {}},
        {2, 0, 0, S_OK, {}},
        {4, 0, 0, S_OK, {}},
        {5, 0, 0, S_OK, {}},
        {TRANSFORM_CMD_RESET, 0, 0, S_OK, {"Reset 5"}},
        {TRANSFORM_CMD_FLUSH, 0, 1, 0x1234, {"Flush 5 1"}},
        {TRANSFORM_CMD_START, 5, 0, 1, {"Open 5 2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transform->Control(c.cmd, c.a, c.b, 0), c.result) << c.cmd;
        EXPECT_EQ(TakeCalls(), c.calls) << c.cmd;
    }
    transform->Release();
}

TEST_F(TransformObject, SetParamTable) {
    IKVTransformObject* transform = Create(5);
    TakeCalls();
    ENCODER_PARAM param{};
    param.id = PARAM_ID_ENCODER;
    // Its id is what the SetExtParam entry shows, as 1088.
    VPP_PARAM vpp{PARAM_ID_VPP, sizeof(VPP_PARAM), -1, -1, -1, 2};
    // The leading 3 is the reserved0 value that the SetCallback entry shows.
    ENCODER_CALLBACK callback{3, 0, nullptr, nullptr};
    BYTE bytes[4] = {};
    TRANSFORM_HEADER_DATA header{0, sizeof bytes, bytes};
    struct Case {
        DWORD id, value;
        void* ptr;
        HRESULT result;
        Calls calls;
    };
    // Null pointers are answered with E_POINTER before the codec object is called, as the empty
    // call lists show. The codec type and the bitrate travel in the value argument, so null is
    // fine for them. Storing type 6 calls nothing; it matters only for a later start. The ids at
    // the end are accepted and ignored.
    const Case cases[] = {
        {TRANSFORM_PARAM_ENCODER, 0, &param, S_OK, {"ValidParameter 5", "SetParameter 5"}},
        {TRANSFORM_PARAM_ENCODER, 0, nullptr, E_POINTER, {}},
        {TRANSFORM_PARAM_CODEC_TYPE, 6, nullptr, S_OK, {}},
        {TRANSFORM_PARAM_HEADER_DATA, 0, &header, S_OK, {"SetHeaderData 5 4"}},
        {TRANSFORM_PARAM_HEADER_DATA, 0, nullptr, E_POINTER, {}},
        {TRANSFORM_PARAM_CALLBACK, 0, &callback, S_OK, {"SetCallback 5 3"}},
        {TRANSFORM_PARAM_CALLBACK, 0, nullptr, E_POINTER, {}},
        {TRANSFORM_PARAM_EXT, 0, &vpp, S_OK, {"SetExtParam 5 1088"}},
        {TRANSFORM_PARAM_EXT, 0, nullptr, E_POINTER, {}},
        {TRANSFORM_PARAM_BITRATE, 2500, nullptr, S_OK, {"UpdateBitrate 5 2500"}},
        {0, 0, &param, S_OK, {}},
        {2, 0, &param, S_OK, {}},
        {5, 0, &param, S_OK, {}},
        {12, 0, &param, S_OK, {}},
        {15, 0, &param, S_OK, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transform->SetParam(c.id, c.value, c.ptr, 0, 0), c.result) << c.id;
        EXPECT_EQ(TakeCalls(), c.calls) << c.id;
    }
    // Here the header record is present but claims four bytes at a null address, which gives
    // E_INVALIDARG and not E_POINTER.
    TRANSFORM_HEADER_DATA noBytes{0, 4, nullptr};
    EXPECT_EQ(transform->SetParam(TRANSFORM_PARAM_HEADER_DATA, 0, &noBytes, 0, 0), E_INVALIDARG);

    // A record the codec marks invalid is not stored; any other answer lets it through.
    g_script.valid = VALIDPARAM_INVALID;
    EXPECT_EQ(transform->SetParam(TRANSFORM_PARAM_ENCODER, 0, &param, 0, 0), E_INVALIDARG);
    EXPECT_EQ(TakeCalls(), (Calls{"ValidParameter 5"}));
    // Only VALIDPARAM_INVALID stops the record. This failure is ignored, and the caller gets the
    // 0x77 of SetParameter.
    g_script.valid = E_FAIL;
    g_script.set = 0x77;
    EXPECT_EQ(transform->SetParam(TRANSFORM_PARAM_ENCODER, 0, &param, 0, 0), 0x77);
    EXPECT_EQ(TakeCalls(), (Calls{"ValidParameter 5", "SetParameter 5"}));
    transform->Release();
}

TEST_F(TransformObject, GetParamTable) {
    IKVTransformObject* transform = Create(5);
    TakeCalls();
    ENCODER_PARAM param{};
    param.id = PARAM_ID_ENCODER;
    // The record to fill is the last argument here, while the settings-file requests below take
    // theirs as the third.
    EXPECT_EQ(transform->GetParam(TRANSFORM_PARAM_ENCODER, 0, nullptr, 0, &param), S_OK);
    EXPECT_EQ(transform->GetParam(TRANSFORM_PARAM_DEFAULT, 0, nullptr, 0, &param), S_OK);
    // Both requests reach the codec object with the caller's record, each through its own method.
    EXPECT_EQ(TakeCalls(), (Calls{"GetParameter 5 256", "GetDefaultParameter 5 256"}));
    EXPECT_EQ(transform->GetParam(TRANSFORM_PARAM_ENCODER, 0, nullptr, 0, nullptr), E_POINTER);
    // The settings file is the transform object's own business, and it answers 0.
    EXPECT_EQ(transform->GetParam(TRANSFORM_PARAM_INI, 0, &param, 0, nullptr), S_OK);
    EXPECT_EQ(transform->GetParam(TRANSFORM_PARAM_INI, 1, nullptr, 0, nullptr), E_POINTER);
    // Ids 4 and 0 are accepted without doing anything, so the log below stays empty.
    EXPECT_EQ(transform->GetParam(4, 0, &param, 0, &param), S_OK);
    EXPECT_EQ(transform->GetParam(0, 0, &param, 0, &param), S_OK);
    EXPECT_EQ(TakeCalls(), Calls{});
    transform->Release();
}

TEST_F(TransformObject, WithoutCodecObject) {
    IKVTransformObject* transform = CreateEmpty();
    ENCODER_PARAM param{};
    // Parameter calls fail without a codec object, even the one that would only store a type.
    // Reset, flush and Process below answer S_OK instead and do nothing.
    EXPECT_EQ(transform->SetParam(TRANSFORM_PARAM_ENCODER, 0, &param, 0, 0), E_FAIL);
    EXPECT_EQ(transform->SetParam(TRANSFORM_PARAM_CODEC_TYPE, 6, nullptr, 0, 0), E_FAIL);
    EXPECT_EQ(transform->GetParam(TRANSFORM_PARAM_ENCODER, 0, nullptr, 0, &param), E_FAIL);
    EXPECT_EQ(transform->GetParam(TRANSFORM_PARAM_INI, 1, &param, 0, nullptr), E_FAIL);
    EXPECT_EQ(transform->Control(TRANSFORM_CMD_RESET, 0, 0, 0), S_OK);
    EXPECT_EQ(transform->Control(TRANSFORM_CMD_FLUSH, 0, 1, 0), S_OK);
    SAMPLE_PARAM frame{};
    EXPECT_EQ(transform->Process(&frame), S_OK);
    EXPECT_EQ(transform->QueryCaps(0, 0, 0, 0), S_OK);  // the initial capability word
    // A start whose type the start map does not cover leaves it without codec object.
    EXPECT_EQ(transform->Control(TRANSFORM_CMD_START, 9, 0, 0), E_FAIL);
    EXPECT_EQ(transform->Release(), 0);
    // The log has been empty since SetUp: no scripted object was built, so Release had nothing to
    // close or delete.
    EXPECT_EQ(TakeCalls(), Calls{});
}

TEST_F(TransformObject, StartKeepsOrSwitchesTheCodecObject) {
    IKVTransformObject* transform = Create(5);
    TakeCalls();
    // The same type keeps the codec object.
    EXPECT_EQ(transform->Control(TRANSFORM_CMD_START, 5, 0, 0), S_OK);
    EXPECT_EQ(TakeCalls(), (Calls{"Open 5 5"}));
    // Another type: the old object is closed before it is destroyed, the start map builds
    // the new one, which is opened.
    EXPECT_EQ(transform->Control(TRANSFORM_CMD_START, 6, 0, 0), S_OK);
    EXPECT_EQ(TakeCalls(), (Calls{"Close 5", "delete 5", "new 6", "Open 6 5"}));
    // A start type stored beforehand keeps the codec object.
    EXPECT_EQ(transform->SetParam(TRANSFORM_PARAM_CODEC_TYPE, 5, nullptr, 0, 0), S_OK);
    // The object was built for type 6, but the stored type is now 5. The start compares its type
    // with the stored one, finds no change and opens the existing object, hence "Open 6 5".
    EXPECT_EQ(transform->Control(TRANSFORM_CMD_START, 5, 0, 0), S_OK);
    EXPECT_EQ(TakeCalls(), (Calls{"Open 6 5"}));
    // A new codec object that fails to build is discarded and its result returned.
    g_script.construct = E_OUTOFMEMORY;
    // The start before this one left the type at 5, so 6 counts as a change again and the object
    // for type 6 is torn down and rebuilt. The old one is already gone when the new one fails, so
    // none is left.
    EXPECT_EQ(transform->Control(TRANSFORM_CMD_START, 6, 0, 0), E_OUTOFMEMORY);
    EXPECT_EQ(TakeCalls(), (Calls{"Close 6", "delete 6", "new 6", "delete 6"}));
    // The failed start left no codec object, so there is nothing to take the bitrate.
    EXPECT_EQ(transform->SetParam(TRANSFORM_PARAM_BITRATE, 1, nullptr, 0, 0), E_FAIL);
    // The next start builds one again.
    g_script.construct = S_OK;
    // The type is the same as in the failed start, so a missing codec object must be enough to
    // have one built. No "Close" is logged because there is no old one.
    EXPECT_EQ(transform->Control(TRANSFORM_CMD_START, 6, 0, 0), S_OK);
    EXPECT_EQ(TakeCalls(), (Calls{"new 6", "Open 6 5"}));
    // A type the start map does not know leaves no codec object.
    EXPECT_EQ(transform->Control(TRANSFORM_CMD_START, 9, 0, 0), E_FAIL);
    // The old object is closed and deleted even though no new one follows, so a start with an
    // uncovered type costs the caller the working codec.
    EXPECT_EQ(TakeCalls(), (Calls{"Close 6", "delete 6"}));
    EXPECT_EQ(transform->Release(), 0);
    EXPECT_EQ(TakeCalls(), Calls{});
}

TEST_F(TransformObject, ProcessForwardsFrames) {
    IKVTransformObject* transform = Create(5);
    TakeCalls();
    SAMPLE_PARAM frame{};
    frame.rtStart = 400000;
    EXPECT_EQ(transform->Process(&frame), S_OK);
    // With a codec object present a null frame is refused before Encode, so the log below holds
    // the first frame only.
    EXPECT_EQ(transform->Process(nullptr), E_POINTER);
    EXPECT_EQ(TakeCalls(), (Calls{"Encode 5 400000"}));
    transform->Release();
}

// The built-in maps, without any test override: the own H.264 codec object is built for type 5
// at creation, and a start command that changes the type to a vendor H.264 id builds it too;
// the ids that neither map covers build nothing.
TEST(CodecObjectMaps, BuiltInLines) {
    // The factories are plain function pointers, so comparing addresses tells which one a map
    // holds without building a codec object.
    const CodecObjectFactory h264 = &MakeCodecObject<CH264VidEncoder>;
    struct Case {
        CodecObjectMap map;
        DWORD type;
        bool buildsH264;
        // Both flags false marks an id that the own H.264 codec object does not serve, without
        // saying that nothing does.
        bool buildsNothing;
    };
    // The two maps disagree on purpose for some ids. ENCODE_ATIH264 has no line at creation but
    // gets the own codec at start, ENCODE_INTELH264 moves from a wrapper to the own codec, and
    // ENCODE_MSH264 is served at creation only. An id combined with ENCODE_ANY_ENGINE is not
    // reduced to its plain type in either map.
    const Case cases[] = {
        {CodecObjectMap::Construct, ENCODE_H264, true, false},
        {CodecObjectMap::Construct, ENCODE_VC1, false, true},
        {CodecObjectMap::Construct, ENCODE_ATIH264, false, true},
        {CodecObjectMap::Construct, ENCODE_ANY_ENGINE | ENCODE_H264, false, true},
        {CodecObjectMap::Construct, 12345, false, true},
        // The wrappers, not the own codec, serve these at creation.
        {CodecObjectMap::Construct, ENCODE_INTELH264, false, false},
        {CodecObjectMap::Construct, ENCODE_NVIDIAH264, false, false},
        {CodecObjectMap::Construct, ENCODE_MSH264, false, false},
        {CodecObjectMap::Start, ENCODE_H264, true, false},
        {CodecObjectMap::Start, ENCODE_INTELH264, true, false},
        {CodecObjectMap::Start, ENCODE_ATIH264, true, false},
        {CodecObjectMap::Start, ENCODE_NVIDIAH264, true, false},
        {CodecObjectMap::Start, ENCODE_VC1, false, true},
        {CodecObjectMap::Start, ENCODE_H263, false, true},
        {CodecObjectMap::Start, ENCODE_MSH264, false, true},
        {CodecObjectMap::Start, ENCODE_INTELMPEG2, false, true},
        {CodecObjectMap::Start, ENCODE_INTELDVD, false, true},
        {CodecObjectMap::Start, ENCODE_INTELVC1, false, true},
        {CodecObjectMap::Start, ENCODE_ANY_ENGINE | ENCODE_H264, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.map == CodecObjectMap::Start ? "start " : "construct ") << std::hex
                                        << c.type);
        const CodecObjectFactory found = FindCodecObjectFactory(c.map, c.type);
        // Compares two truth values, so a row with false also fails if the own codec turns up
        // where it should not.
        EXPECT_EQ(found == h264, c.buildsH264);
        if (c.buildsNothing) {
            EXPECT_EQ(found, nullptr);
        }
    }
}
