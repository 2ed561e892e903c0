/*
 * Exercises the memory allocator, the samples it lends out and the media type class through their
 * public calls. An allocator must be given a size, then committed, before GetBuffer lends a
 * sample; releasing the sample returns its buffer to the pool. Two tests park a second thread in
 * GetBuffer to check that a decommit or a returned buffer wakes it. The sample tests use pools of
 * one or two buffers, so that a reused buffer shows whether its old state was cleared. The media
 * type test needs no allocator.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <dshow/streams.h>

namespace {

// Holds one reference through a. The impl pointer names the same object without a reference of its
// own, for calls such as OutstandingBuffers that the interface lacks, so it must not be used once
// the object may be gone.
struct Allocator {
    IMemAllocator* a = nullptr;
    CMemAllocator* impl = nullptr;
    Allocator() {
        HRESULT hr = S_OK;
        impl = new CMemAllocator(NAME("test"), nullptr, &hr);
        // This query takes the reference that the destructor gives back.
        impl->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&a));
    }
    ~Allocator() { KvSafeRelease(a); }
    // The initialiser follows the field order count, size, alignment, prefix. The properties in
    // got start zeroed and are copied to actual even when the call fails, so check the result
    // before using them.
    HRESULT Set(LONG count, LONG size, LONG align = 1, LONG prefix = 0, ALLOCATOR_PROPERTIES* actual = nullptr) {
        ALLOCATOR_PROPERTIES req = {count, size, align, prefix}, got = {};
        HRESULT hr = a->SetProperties(&req, &got);
        if (actual) *actual = got;
        return hr;
    }
};

TEST(Allocator, CommitStateGovernsGetBuffer) {
    Allocator al;
    IMediaSample* s = nullptr;
    EXPECT_EQ(al.a->Commit(), VFW_E_SIZENOTSET);
    ASSERT_EQ(al.Set(2, 100), S_OK);
    // Setting the properties is not enough: buffers are lent only between Commit and Decommit.
    EXPECT_EQ(al.a->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(al.a->Commit(), S_OK);
    IMediaSample* s1 = nullptr;
    IMediaSample* s2 = nullptr;
    ASSERT_EQ(al.a->GetBuffer(&s1, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(al.a->GetBuffer(&s2, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s1->GetSize(), 100);
    // Both buffers of the pool are out. Without AM_GBF_NOWAIT this call would block the only
    // thread that could release one.
    EXPECT_EQ(al.a->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    // Properties cannot change while committed or while buffers are out.
    EXPECT_EQ(al.Set(3, 100), VFW_E_ALREADY_COMMITTED);
    // Decommitting lifts the first refusal, but the two samples still out now cause a different
    // one. Only after both are released does the same request succeed.
    al.a->Decommit();
    EXPECT_EQ(al.Set(3, 100), VFW_E_BUFFERS_OUTSTANDING);
    EXPECT_EQ(al.impl->OutstandingBuffers(), 2);
    s1->Release();
    s2->Release();
    EXPECT_EQ(al.impl->OutstandingBuffers(), 0);
    EXPECT_EQ(al.Set(3, 100), S_OK);
}

TEST(Allocator, DecommitWakesBlockedGetBuffer) {
    Allocator al;
    ASSERT_EQ(al.Set(1, 64), S_OK);
    ASSERT_EQ(al.a->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(al.a->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    // The single buffer is held, so this call has to wait. The future is declared after al and is
    // therefore destroyed first; its destructor waits for the thread, which keeps al valid for the
    // captured reference.
    auto waiter = std::async(std::launch::async, [&] {
        IMediaSample* s = nullptr;
        HRESULT hr = al.a->GetBuffer(&s, nullptr, nullptr, 0);
        if (s) s->Release();
        return hr;
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The held sample is still out here, so a returned buffer cannot be what ends the wait.
    al.a->Decommit();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);
    held->Release();
}

TEST(Allocator, ReleasedSampleWakesWaiterWithThatBuffer) {
    Allocator al;
    ASSERT_EQ(al.Set(1, 64), S_OK);
    ASSERT_EQ(al.a->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(al.a->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    BYTE* p = nullptr;
    // The address is kept only for comparison with the one the waiter gets; nothing is read
    // through it after the release.
    held->GetPointer(&p);
    auto waiter = std::async(std::launch::async, [&] {
        IMediaSample* s = nullptr;
        al.a->GetBuffer(&s, nullptr, nullptr, 0);
        BYTE* q = nullptr;
        // If no sample arrives, q stays null and the final comparison with p fails.
        if (s) s->GetPointer(&q);
        if (s) s->Release();
        return q;
    });
    // Gives the waiter time to block. Should it arrive later, the pool of one still hands it the
    // same buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held->Release();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), p);
}

TEST(Allocator, AlignmentAndPrefix) {
    Allocator al;
    ALLOCATOR_PROPERTIES actual;
    // An alignment has to be a power of two, which 3 is not.
    EXPECT_EQ(al.Set(2, 100, 3), VFW_E_BADALIGN);
    ASSERT_EQ(al.Set(2, 100, 64, 8, &actual), S_OK);
    // The prefix and the buffer together fill whole alignment units. Here 100 + 8 = 108 needs at
    // least 128 bytes, which leaves 120 for the data.
    EXPECT_EQ((actual.cbBuffer + 8) % 64, 0);
    ASSERT_EQ(al.a->Commit(), S_OK);
    IMediaSample* s = nullptr;
    ASSERT_EQ(al.a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    BYTE* p = nullptr;
    s->GetPointer(&p);
    // GetPointer returns the address just after the prefix. It is the start of the prefix that is
    // aligned, so p itself lies 8 bytes past a multiple of 64.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p - 8) % 64, 0u);
    s->Release();
    // The sample is back, but the allocator is still committed, and that state decides the result
    // despite the huge size.
    EXPECT_EQ(al.Set(1, 0x7FFFFFF0, 64), VFW_E_ALREADY_COMMITTED);
}

// A sample lent out keeps its allocator alive after every other reference is gone.
TEST(Allocator, SampleOutlivesAllocatorReference) {
    // Created on the heap so that its reference can be dropped in mid-test, while the sample is
    // still out.
    auto* al = new Allocator;
    ASSERT_EQ(al->Set(1, 16), S_OK);
    ASSERT_EQ(al->a->Commit(), S_OK);
    IMediaSample* s = nullptr;
    ASSERT_EQ(al->a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    al->a->Decommit();
    delete al;  // drops the only outside reference
    BYTE* p = nullptr;
    s->GetPointer(&p);
    // Writes the last of the 16 bytes, which must still be allocated although the allocator was
    // decommitted and let go.
    p[15] = 1;
    s->Release();  // frees the allocator (ASan sees a use-after-free otherwise)
}

TEST(MediaSample, TimesFlagsAndLength) {
    Allocator al;
    ASSERT_EQ(al.Set(1, 32), S_OK);
    ASSERT_EQ(al.a->Commit(), S_OK);
    IMediaSample* s = nullptr;
    ASSERT_EQ(al.a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(s->GetTime(&a, &b), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME t0 = 100, t1 = 200;
    // A null stop pointer sets the start alone, which GetTime reports with a success code of its
    // own.
    s->SetTime(&t0, nullptr);
    EXPECT_EQ(s->GetTime(&a, &b), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(a, 100);
    s->SetTime(&t0, &t1);
    EXPECT_EQ(s->GetTime(&a, &b), S_OK);
    EXPECT_EQ(b, 200);
    LONGLONG m0 = 0, m1 = 0;
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
    // The buffer has 32 bytes, so 33 is one too many; a negative length gets the same error.
    EXPECT_EQ(s->SetActualDataLength(33), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(10), S_OK);
    s->SetSyncPoint(TRUE);
    s->SetDiscontinuity(TRUE);
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    EXPECT_EQ(s->IsPreroll(), S_FALSE);

    // Partial property records: only the fields wholly inside the record are touched.
    IMediaSample2* s2 = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)), S_OK);
    AM_SAMPLE2_PROPERTIES props = {};
    // The size passed ends just before tStart, so the start time of 100 set above is left out and
    // props keeps its zero.
    ASSERT_EQ(s2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStart), reinterpret_cast<BYTE*>(&props)), S_OK);
    EXPECT_EQ(props.cbData, offsetof(AM_SAMPLE2_PROPERTIES, tStart));
    EXPECT_EQ(props.dwSampleFlags, AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    EXPECT_EQ(props.lActual, 10);
    EXPECT_EQ(props.tStart, 0);  // not copied
    props.dwTypeSpecificFlags = AM_VIDEO_FLAG_FIELD1FIRST;
    props.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_PREROLL;
    props.tStart = 5000;
    props.tStop = 6000;
    // This size takes in both times. The size argument governs, since props.cbData still holds the
    // shorter length from the read. The flags replace the old ones: the sync point goes, and
    // without AM_SAMPLE_STOPVALID the 6000 in tStop is ignored.
    ASSERT_EQ(s2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), reinterpret_cast<BYTE*>(&props)), S_OK);
    EXPECT_EQ(s->GetTime(&a, &b), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(a, 5000);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->IsPreroll(), S_OK);
    props.dwSampleFlags = AM_SAMPLE_STOPVALID;  // a stop time without a start time
    EXPECT_EQ(s2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), reinterpret_cast<BYTE*>(&props)), E_INVALIDARG);
    props.dwSampleFlags = 0;
    props.lActual = 33;
    // The record now ends before the times, so the refusal comes from the length of 33 in a
    // 32-byte buffer.
    EXPECT_EQ(s2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStart), reinterpret_cast<BYTE*>(&props)), E_INVALIDARG);

    // A whole record may leave the buffer fields zero ("as they are"); it may not name
    // another buffer or size, and a refused record changes nothing.
    BYTE* buffer = nullptr;
    s->GetPointer(&buffer);
    BYTE other[4];
    struct BufferRow {
        BYTE* pbBuffer;
        LONG cbBuffer;
        HRESULT expected;
    } rows[] = {{nullptr, 0, S_OK}, {buffer, 32, S_OK}, {other, 0, E_INVALIDARG}, {nullptr, 16, E_INVALIDARG}};
    for (const BufferRow& row : rows) {
        AM_SAMPLE2_PROPERTIES whole = {};
        whole.cbData = sizeof(whole);
        whole.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
        // Accepted rows write 7 and refused rows offer 9. As the accepted rows come first, a
        // length of 7 after every row shows that a refused record left the sample alone.
        whole.lActual = row.expected == S_OK ? 7 : 9;
        whole.tStart = 10;
        whole.tStop = 20;
        whole.pbBuffer = row.pbBuffer;
        whole.cbBuffer = row.cbBuffer;
        EXPECT_EQ(s2->SetProperties(sizeof(whole), reinterpret_cast<BYTE*>(&whole)), row.expected) << row.cbBuffer;
        EXPECT_EQ(s->GetActualDataLength(), 7);
        EXPECT_EQ(s->GetSize(), 32);
    }

    // A carried type is copied, reported once asked, and cleared when the sample returns.
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_NV12);
    ASSERT_EQ(s->SetMediaType(&mt), S_OK);
    AM_MEDIA_TYPE* carried = nullptr;
    ASSERT_EQ(s->GetMediaType(&carried), S_OK);
    EXPECT_EQ(carried->subtype, MEDIASUBTYPE_NV12);
    // GetMediaType hands out an allocated copy that the caller must free.
    DeleteMediaType(carried);
    // Both pointers refer to the same sample, so both must be released before it returns to the
    // pool of one; otherwise the next GetBuffer would wait forever.
    s2->Release();
    s->Release();
    ASSERT_EQ(al.a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->GetMediaType(&carried), S_FALSE);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    s->Release();
}

// A stamp read from one sample and put on another carries its times as far as they are set,
// and sets and clears each flag, whatever the target held before.
TEST(MediaSample, StampCarriesTimesAndFlagsAsTheSourceHasThem) {
    Allocator al;
    // Each row needs a source and a target at once, and releases both at its end so that the next
    // row can borrow them again.
    ASSERT_EQ(al.Set(2, 16), S_OK);
    ASSERT_EQ(al.a->Commit(), S_OK);
    struct Row {
        int times;  // 2 both, 1 start only, 0 none
        BOOL sync, preroll, discontinuity, media;
    } rows[] = {{2, TRUE, FALSE, TRUE, TRUE}, {1, FALSE, TRUE, FALSE, FALSE}, {0, TRUE, TRUE, TRUE, FALSE}};
    for (const Row& row : rows) {
        IMediaSample* from = nullptr;
        IMediaSample* to = nullptr;
        ASSERT_EQ(al.a->GetBuffer(&from, nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(al.a->GetBuffer(&to, nullptr, nullptr, 0), S_OK);
        // The stale value 9 differs from every source time, so anything left over in the target
        // would show.
        REFERENCE_TIME start = 400, stop = 800, stale = 9;
        // With times at 0 nothing is set, which relies on a reused sample coming back from the
        // pool without its earlier times.
        if (row.times) from->SetTime(&start, row.times == 2 ? &stop : nullptr);
        from->SetSyncPoint(row.sync);
        from->SetPreroll(row.preroll);
        from->SetDiscontinuity(row.discontinuity);
        LONGLONG mediaStart = 3, mediaStop = 4;
        if (row.media) from->SetMediaTime(&mediaStart, &mediaStop);
        // The target starts with the opposite of every flag, and times and media times of its own.
        to->SetTime(&stale, &stale);
        to->SetMediaTime(&stale, &stale);
        to->SetSyncPoint(!row.sync);
        to->SetPreroll(!row.preroll);
        to->SetDiscontinuity(!row.discontinuity);

        const AM_SAMPLE2_PROPERTIES props = KvReadSampleProps(from);
        // The source is passed along with props because AM_SAMPLE2_PROPERTIES has no fields for
        // media times.
        KvStampSample(to, props, from);
        REFERENCE_TIME s = 0, e = 0;
        const HRESULT timed = to->GetTime(&s, &e);
        EXPECT_EQ(timed, row.times == 2 ? S_OK : row.times == 1 ? VFW_S_NO_STOP_TIME : VFW_E_SAMPLE_TIME_NOT_SET)
            << row.times;
        if (row.times) {
            EXPECT_EQ(s, start);
        }
        if (row.times == 2) {
            EXPECT_EQ(e, stop);
        }
        EXPECT_EQ(to->IsSyncPoint(), row.sync ? S_OK : S_FALSE);
        EXPECT_EQ(to->IsPreroll(), row.preroll ? S_OK : S_FALSE);
        EXPECT_EQ(to->IsDiscontinuity(), row.discontinuity ? S_OK : S_FALSE);
        LONGLONG ms = 0, me = 0;
        EXPECT_EQ(to->GetMediaTime(&ms, &me), row.media ? S_OK : VFW_E_MEDIA_TIME_NOT_SET);
        if (row.media) {
            EXPECT_EQ(me, mediaStop);
        }
        to->Release();
        from->Release();
    }
}

TEST(MediaType, DeepCopyAndPartialMatch) {
    CMediaType a(&MEDIATYPE_Video);
    a.SetSubtype(&MEDIASUBTYPE_RGB24);
    a.SetFormatType(&FORMAT_VideoInfo);
    BYTE* f = a.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    ASSERT_NE(f, nullptr);
    f[0] = 7;
    CMediaType b(a);
    // The copy has a format block of its own, yet compares equal because the contents match;
    // changing one byte in b ends that and leaves a as it was.
    EXPECT_NE(b.Format(), a.Format());
    EXPECT_TRUE(a == b);
    b.Format()[0] = 8;
    EXPECT_FALSE(a == b);
    CMediaType partial(&MEDIATYPE_Video);
    EXPECT_TRUE(partial.IsPartiallySpecified());
    // Fields the partial type leaves unset match anything. Once a subtype is set it must agree, so
    // RGB32 fails against RGB24.
    EXPECT_TRUE(a.MatchesPartial(&partial));
    partial.SetSubtype(&MEDIASUBTYPE_RGB32);
    EXPECT_FALSE(a.MatchesPartial(&partial));
    // Too short a block has no bitmap header.
    a.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER) - 1);
    EXPECT_EQ(KvVideoBitmapHeader(&a), nullptr);
    AM_MEDIA_TYPE* c = CreateMediaType(&b);
    ASSERT_NE(c, nullptr);
    // The source is b, whose block kept its full size when that of a was cut short.
    EXPECT_EQ(c->cbFormat, sizeof(VIDEOINFOHEADER));
    DeleteMediaType(c);
}

}  // namespace
