#include <gtest/gtest.h>

#include <com/com_ptr.h>

namespace {

constexpr IID IID_ITicket = {0x5e1f0a21, 0x7c44, 0x4b0e, {0x9a, 0x11, 0x30, 0x6d, 0x2b, 0x8e, 0x41, 0x07}};
constexpr IID IID_IUnoffered = {0x5e1f0a22, 0x7c44, 0x4b0e, {0x9a, 0x11, 0x30, 0x6d, 0x2b, 0x8e, 0x41, 0x07}};

struct ITicket : public IUnknown {
    virtual int Number() = 0;
};
struct IUnoffered : public IUnknown {};

// Counts its references; starts with the one its maker holds.
class Ticket : public ITicket {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_ITicket) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<ITicket*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    int Number() override { return 7; }
    ULONG refs = 1;
};

// An out-parameter as COM functions fill it: a new reference, written over what was there.
HRESULT HandOut(Ticket* ticket, ITicket** out) {
    ticket->AddRef();
    *out = ticket;
    return S_OK;
}

}  // namespace

KV_DECLARE_IID(ITicket, IID_ITicket)
KV_DECLARE_IID(IUnoffered, IID_IUnoffered)

TEST(ComPtr, OwnsOneReferenceThroughCopyMoveAndReset) {
    Ticket ticket;
    {
        KvComPtr<ITicket> a(&ticket);
        EXPECT_EQ(ticket.refs, 2u);
        KvComPtr<ITicket> b = a;
        EXPECT_EQ(ticket.refs, 3u);
        KvComPtr<ITicket> c = std::move(b);
        EXPECT_EQ(ticket.refs, 3u);
        EXPECT_FALSE(b);
        KvComPtr<ITicket>& same = c;
        c = same;  // self-assignment keeps the reference
        EXPECT_EQ(ticket.refs, 3u);
        c = nullptr;
        EXPECT_EQ(ticket.refs, 2u);
        b = a;
        a = std::move(b);  // the reference a held goes, b's takes its place
        EXPECT_EQ(ticket.refs, 2u);
        EXPECT_EQ(a->Number(), 7);
    }
    EXPECT_EQ(ticket.refs, 1u);
}

TEST(ComPtr, AttachAndDetachPassTheReferenceOn) {
    Ticket first, second;
    KvComPtr<ITicket> p;
    p.Attach(&first);  // takes over the maker's reference
    EXPECT_EQ(first.refs, 1u);
    p.Attach(&second);  // and lets go of the one it held
    EXPECT_EQ(first.refs, 0u);
    EXPECT_EQ(second.refs, 1u);
    ITicket* raw = p.Detach();
    EXPECT_EQ(raw, &second);
    EXPECT_FALSE(p);
    EXPECT_EQ(second.refs, 1u);
}

TEST(ComPtr, AddressForAnOutParameterReleasesWhatItHeld) {
    Ticket first, second;
    KvComPtr<ITicket> p(&first);
    ASSERT_EQ(HandOut(&second, &p), S_OK);
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 2u);
    EXPECT_EQ(p.Get(), &second);
}

TEST(ComPtr, QueryInterfaceFillsOrEmptiesTheTarget) {
    Ticket ticket;
    KvComPtr<IUnknown> unknown(&ticket);
    KvComPtr<ITicket> asTicket;
    ASSERT_EQ(KvQueryInterface(unknown, &asTicket), S_OK);
    EXPECT_EQ(asTicket.Get(), &ticket);
    EXPECT_EQ(ticket.refs, 3u);

    // A refusal leaves the target empty, the reference it held released.
    KvComPtr<IUnoffered> unoffered;
    EXPECT_EQ(KvQueryInterface(asTicket, &unoffered), E_NOINTERFACE);
    EXPECT_FALSE(unoffered);
    KvComPtr<ITicket> again(&ticket);
    EXPECT_EQ(KvQueryInterface(unknown, &again, IID_IUnoffered), E_NOINTERFACE);
    EXPECT_FALSE(again);
    EXPECT_EQ(ticket.refs, 3u);

    KvComPtr<IUnknown> none;
    EXPECT_EQ(KvQueryInterface(none, &asTicket), E_POINTER);
    EXPECT_FALSE(asTicket);
    EXPECT_EQ(ticket.refs, 2u);
}
