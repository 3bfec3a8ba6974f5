/*
 * Combines the plane sets of two input painters, run by run, into output plane sets by a blend or
 * a multiplication. The constructor makes one producer for each plane set of the first input,
 * validating the planes up front so that the pixel loops need no checks. SetXImpl positions the
 * first input, lets its current set choose the producer, and publishes that producer's output
 * index as its own current set. A producer may position the second input in turn and shorten the
 * run. MakeBlendPainter and MakeMultiplyPainter choose the operation.
 */
#include "velloria/imaging_model/OperationRasterPainter.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

#include "velloria/imaging_model/BlendOperations.h"
#include "velloria/imaging_model/Blitter.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {

// Channels to write or read: 0 for an absent plane, and 1 for a broadcast plane, which stores one
// channel for all.
int32_t Count(const GenericRasterXWalker* w) {
  if (!w) return 0;
  return w->geometry->channel_count < 0 ? 1 : w->geometry->channel_count;
}

void LoadWalker(RunWalker& s, const GenericRasterXWalker* w, int32_t x0) {
  if (!w) {
    s = RunWalker{};
    return;
  }
  s.channel_step = w->geometry->channel_step;
  s.x_step = static_cast<int32_t>(w->geometry->x_step);
  s.count = Count(w);
  s.p = w->Pixel(x0);
}

// A plane the operation reads must exist and offer `needed` channels (a broadcast plane offers
// any number).
void Require(const GenericRasterXWalker* w, int32_t needed) {
  // A plane of which nothing is needed may be absent.
  if (needed <= 0) return;
  if (!w || !w->geometry) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "blend: input plane absent");
  if (w->geometry->channel_count >= 0 && w->geometry->channel_count < needed)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "blend: input plane too narrow");
}

// Output shape and alpha are the source's.
inline void CopySourceShapeAlpha(const RunFrame& f) {
  // The loops follow the output's channel counts, so the source must offer at least as many.
  // ValidateBlend has ensured that before any pixel is produced.
  const RunWalker& os = f.w[RunFrame::kOut + RunFrame::kShape];
  const RunWalker& ss = f.w[RunFrame::kSecond + RunFrame::kShape];
  for (int32_t i = 0; i < os.count; ++i) os.p[i * os.channel_step] = ss.p[i * ss.channel_step];
  const RunWalker& oa = f.w[RunFrame::kOut + RunFrame::kAlpha];
  const RunWalker& sa = f.w[RunFrame::kSecond + RunFrame::kAlpha];
  for (int32_t i = 0; i < oa.count; ++i) oa.p[i * oa.channel_step] = sa.p[i * sa.channel_step];
}

// Source alpha is read twice, once copied to the output alpha and once per colour channel, hence
// the larger of the two counts. The backdrop's shape is not read by a blend, so it is not
// required.
void ValidateBlend(const GraphicXWalker& out, const GraphicXWalker& b, const GraphicXWalker& s, int32_t colours) {
  Require(s.shape, Count(out.shape));
  Require(s.alpha, std::max(Count(out.alpha), colours));
  Require(b.alpha, colours);
  Require(s.color, colours);
  Require(b.color, colours);
}

// The separable blend of one channel formula.
template <class Channel>
struct SeparableBlendOperation {
  // These two flags select code at compile time: the first the multiplication's producers, bounds
  // and covered runs, the second the table-driven blend of TerminalPixelProducer.
  static constexpr bool kIsMultiply = false;
  static constexpr bool kIsSeparable = true;
  // The same function that Pixel applies, exposed by value so that BlendByTable can fill its
  // tables with it and give identical bytes.
  static uint8_t Blend(uint32_t as, uint32_t ab, uint32_t cs, uint32_t cb) { return Channel::Channel(as, ab, cs, cb); }
  static void Validate(const GraphicXWalker& out, const GraphicXWalker& b, const GraphicXWalker& s) {
    ValidateBlend(out, b, s, Count(out.color));
  }
  static void Pixel(const RunFrame& f) {
    CopySourceShapeAlpha(f);
    const RunWalker& oc = f.w[RunFrame::kOut + RunFrame::kColor];
    const RunWalker& ba = f.w[RunFrame::kFirst + RunFrame::kAlpha];
    const RunWalker& bc = f.w[RunFrame::kFirst + RunFrame::kColor];
    const RunWalker& sa = f.w[RunFrame::kSecond + RunFrame::kAlpha];
    const RunWalker& sc = f.w[RunFrame::kSecond + RunFrame::kColor];
    for (int32_t i = 0; i < oc.count; ++i)
      oc.p[i * oc.channel_step] = Channel::Channel(sa.p[i * sa.channel_step], ba.p[i * ba.channel_step],
                                                   sc.p[i * sc.channel_step], bc.p[i * bc.channel_step]);
  }
};

// A non-separable blend of its colour model's fixed channels.
template <class NonSeparable>
struct NonSeparableOperation {
  static constexpr bool kIsMultiply = false;
  static constexpr bool kIsSeparable = false;
  static constexpr int kN = NonSeparable::kChannels;
  static void Validate(const GraphicXWalker& out, const GraphicXWalker& b, const GraphicXWalker& s) {
    // The blend itself reads kN channels of each input. The output may have more, and those are
    // copied from the source, so the source must also cover the output's full count.
    ValidateBlend(out, b, s, kN);
    Require(out.color, kN);
    Require(s.color, Count(out.color));
  }
  static void Pixel(const RunFrame& f) {
    CopySourceShapeAlpha(f);
    const RunWalker& oc = f.w[RunFrame::kOut + RunFrame::kColor];
    const RunWalker& ba = f.w[RunFrame::kFirst + RunFrame::kAlpha];
    const RunWalker& bc = f.w[RunFrame::kFirst + RunFrame::kColor];
    const RunWalker& sa = f.w[RunFrame::kSecond + RunFrame::kAlpha];
    const RunWalker& sc = f.w[RunFrame::kSecond + RunFrame::kColor];
    // All channels are gathered before any colour is written, because each result depends on every
    // channel and the output colour may be the backdrop's own bytes. The arrays limit kN to 4.
    uint8_t as[4], ab[4], cs[4], cb[4], out[4];
    for (int i = 0; i < kN; ++i) {
      as[i] = sa.p[i * sa.channel_step], ab[i] = ba.p[i * ba.channel_step];
      cs[i] = sc.p[i * sc.channel_step], cb[i] = bc.p[i * bc.channel_step];
    }
    NonSeparable::Pixel(as, ab, cs, cb, out);
    for (int i = 0; i < kN; ++i) oc.p[i * oc.channel_step] = out[i];
    // Channels the mode does not blend (spot colorants of a wider space) take the source colour,
    // as under Normal, rather than whatever the scratch raster held.
    for (int32_t i = kN; i < oc.count; ++i) oc.p[i * oc.channel_step] = sc.p[i * sc.channel_step];
  }
};

// Every plane of the second input times the first input's shape at the same channel position.
struct MultiplyOperation {
  static constexpr bool kIsMultiply = true;
  static constexpr bool kIsSeparable = false;
  static void Validate(const GraphicXWalker& out, const GraphicXWalker& m, const GraphicXWalker& g) {
    // The multiplier's shape is indexed by the channel position of each plane in turn, so it must
    // cover the widest one. An output with one shape, one alpha and three colour channels needs
    // three multiplier channels or a broadcast plane.
    Require(m.shape, std::max({Count(out.shape), Count(out.alpha), Count(out.color)}));
    Require(g.shape, Count(out.shape));
    Require(g.alpha, Count(out.alpha));
    Require(g.color, Count(out.color));
  }
  static void Pixel(const RunFrame& f) {
    const RunWalker& m = f.w[RunFrame::kFirst + RunFrame::kShape];
    for (int plane = 0; plane < 3; ++plane) {
      const RunWalker& o = f.w[RunFrame::kOut + plane];
      const RunWalker& g = f.w[RunFrame::kSecond + plane];
      for (int32_t i = 0; i < o.count; ++i)
        o.p[i * o.channel_step] =
            static_cast<uint8_t>(MulDiv255(g.p[i * g.channel_step], m.p[i * m.channel_step]));
    }
  }
};

// A pass-through: the run's pixels are the registered planes themselves.
class CopyProducer final : public OperationPixelProducer {
 public:
  // No bytes move: the output set registered at this index already points at the planes to be
  // read, so Produce only accepts the whole run.
  explicit CopyProducer(uint32_t index) { output_index = index; }
  int32_t Produce(int32_t, int32_t x1) override { return x1; }
};

// Single-channel coverage times a constant, or times another coverage byte per pixel: one
// multiplication per pixel on byte pointers.
template <bool kVaryingGraphic>
class FastMultiplyProducer final : public OperationPixelProducer {
 public:
  // Only the pointers are kept. The walkers must outlive the producer, and each Produce call reads
  // their current position through Pixel.
  FastMultiplyProducer(uint32_t index, const GraphicXWalker* out, const GraphicXWalker* m, const GraphicXWalker* g)
      : out_(out), m_(m), g_(g) {
    output_index = index;
  }
  int32_t Produce(int32_t x0, int32_t x1) override {
    if (x0 >= x1) return x1;
    uint8_t* out = out_->shape->Pixel(x0);
    const uint8_t* mult = m_->shape->Pixel(x0);
    const uint8_t* g = g_->shape->Pixel(x0);
    const int32_t n = x1 - x0;
    if constexpr (kVaryingGraphic) {
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(MulDiv255(g[i], mult[i]));
    } else {
      // The graphic has an x step of 0 here, so its one byte holds for the whole run and is read
      // once.
      const uint32_t c = *g;
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(MulDiv255(c, mult[i]));
    }
    return x1;
  }

 private:
  const GraphicXWalker* out_;
  const GraphicXWalker* m_;
  const GraphicXWalker* g_;
};

// Tells whether a plane can be walked as a bare byte pointer. With x_step 1 the pixels are
// adjacent bytes; with x_step 0 a single byte serves every pixel. An offset or a channel step
// would break the plain indexing of FastMultiplyProducer.
bool SingleByteGeometry(const GenericRasterXWalker* w, uint32_t x_step) {
  if (!w || !w->geometry) return false;
  const PlaneGeometry& g = *w->geometry;
  return (g.channel_count == -1 || g.channel_count == 1) && g.first_offset == 0 && g.channel_step == 0 &&
         g.x_step == x_step;
}

// The general producer for one pair of input plane sets. It tries a whole-run method where the
// operation has one, and such a method returns false before writing anything when its conditions
// fail, so the pixel loop can still start from untouched bytes.
template <class Op>
class TerminalPixelProducer final : public OperationPixelProducer {
 public:
  TerminalPixelProducer(uint32_t index, const GraphicXWalker* out, const GraphicXWalker* s1, const GraphicXWalker* s2)
      : out_(out), s1_(s1), s2_(s2) {
    output_index = index;
  }
  int32_t Produce(int32_t x0, int32_t x1) override {
    if (x0 >= x1) return x1;
    // Nine walkers, indexed by set times 3 plus plane. The order of the sets (output, first,
    // second) and of the planes (shape, alpha, colour) has to agree with RunFrame's constants,
    // through which the operations look them up.
    RunFrame f;
    const GraphicXWalker* sets[3] = {out_, s1_, s2_};
    for (int g = 0; g < 3; ++g) {
      LoadWalker(f.w[g * 3 + 0], sets[g]->shape, x0);
      LoadWalker(f.w[g * 3 + 1], sets[g]->alpha, x0);
      LoadWalker(f.w[g * 3 + 2], sets[g]->color, x0);
    }
    if constexpr (Op::kIsMultiply) {
      if (MultiplyByPlanes(f, x1 - x0)) return x1;
    }
    if constexpr (Op::kIsSeparable) {
      if (x1 - x0 >= kTableRun && BlendByTable(f, x1 - x0)) return x1;
    }
    // The reference order: one pixel is finished before the next is read. The faster methods are
    // taken only where they give the same bytes as this loop.
    for (int32_t x = x0; x < x1; ++x) {
      Op::Pixel(f);
      for (RunWalker& w : f.w) w.p += w.x_step;
    }
    return x1;
  }

 private:
  // The multiplication plane by plane and channel by channel over the whole run, where the output
  // shares no byte with the multiplier and each output plane either shares no byte with the
  // inputs or is its input plane itself (each byte then read just before it is written): the
  // same bytes as pixel by pixel.
  static bool MultiplyByPlanes(const RunFrame& f, int32_t n) {
    const RunWalker& m = f.w[RunFrame::kFirst + RunFrame::kShape];
    for (int plane = 0; plane < 3; ++plane) {
      const RunWalker& o = f.w[RunFrame::kOut + plane];
      if (o.count == 0) continue;
      const RunWalker& g = f.w[RunFrame::kSecond + plane];
      if (!Apart(o, m, n)) return false;
      // A whole output plane is written before the next plane is read, so an output may not
      // overlap another plane of the graphic either. If output shape shared bytes with graphic
      // colour, the colour pass would read products instead of the graphic.
      for (int other = 0; other < 3; ++other) {
        const RunWalker& gi = f.w[RunFrame::kSecond + other];
        if (other == plane && SameBytes(o, gi)) continue;
        if (!Apart(o, gi, n)) return false;
      }
      (void)g;
    }
    // From here on the pixels are the innermost loop, with fixed strides and no per-pixel channel
    // loop.
    for (int plane = 0; plane < 3; ++plane) {
      const RunWalker& o = f.w[RunFrame::kOut + plane];
      const RunWalker& g = f.w[RunFrame::kSecond + plane];
      for (int32_t i = 0; i < o.count; ++i) {
        uint8_t* op = o.p + i * o.channel_step;
        const uint8_t* gp = g.p + i * g.channel_step;
        const uint8_t* mp = m.p + i * m.channel_step;
        const ptrdiff_t os = o.x_step, gs = g.x_step, ms = m.x_step;
        for (int32_t x = 0; x < n; ++x)
          op[x * os] = static_cast<uint8_t>(MulDiv255(gp[x * gs], mp[x * ms]));
      }
    }
    return true;
  }

  // A separable blend of one source colour (the same source colour and alpha across the run, as a
  // constant colour's): each output channel is then a function of the backdrop's alpha and colour
  // alone, and for the backdrop alpha the run starts with (an opaque page's everywhere) a table of
  // the 256 backdrop colours gives it, made with the channel function itself. A pixel whose backdrop
  // alpha differs takes the function. Pixel by pixel and channel by channel in the order of
  // Op::Pixel, so that an output sharing bytes with the backdrop reads what Op::Pixel would: the
  // same bytes. Not taken where an output may write the source's bytes or for more than four
  // channels.
  static constexpr int32_t kTableRun = 16;
  // Making a table costs 256 Blend calls per channel, as many as blending 256 pixels directly, so
  // a shorter run cannot repay a rebuild by itself.
  static constexpr int32_t kLongTableRun = 256;
  static constexpr int32_t kTableChannels = 4;
  bool BlendByTable(const RunFrame& f, int32_t n) {
    const RunWalker& os = f.w[RunFrame::kOut + RunFrame::kShape];
    const RunWalker& oa = f.w[RunFrame::kOut + RunFrame::kAlpha];
    const RunWalker& oc = f.w[RunFrame::kOut + RunFrame::kColor];
    const RunWalker& ba = f.w[RunFrame::kFirst + RunFrame::kAlpha];
    const RunWalker& ss = f.w[RunFrame::kSecond + RunFrame::kShape];
    const RunWalker& sa = f.w[RunFrame::kSecond + RunFrame::kAlpha];
    const RunWalker& sc = f.w[RunFrame::kSecond + RunFrame::kColor];
    // An x step of 0 is what makes source alpha and colour constant over the run. Source shape may
    // vary, since it is only copied. The channel limit is the size of tables_.
    if (oc.count <= 0 || oc.count > kTableChannels || sa.x_step != 0 || sc.x_step != 0) return false;
    // A write into the source would change the colour in the middle of the run, while the tables
    // hold the colour it started with.
    for (const RunWalker* o : {&os, &oa, &oc})
      for (const RunWalker* in : {&ss, &sa, &sc})
        if (!Apart(*o, *in, n)) return false;
    const int32_t channels = oc.count;
    uint8_t key[kTableChannels][3];
    bool current = true;
    for (int32_t c = 0; c < channels; ++c) {
      // The key holds, per channel, source alpha, backdrop alpha at the first pixel, and source
      // colour. The tables are reused only if the keys of all channels match; a single difference
      // rebuilds them all.
      key[c][0] = sa.p[c * sa.channel_step], key[c][1] = ba.p[c * ba.channel_step], key[c][2] = sc.p[c * sc.channel_step];
      const Table& t = tables_[static_cast<size_t>(c)];
      current = current && t.made && t.as == key[c][0] && t.ab == key[c][1] && t.cs == key[c][2];
    }
    // The first tables serve the rows that follow; tables made again (another colour, another
    // backdrop alpha at the run's start) pay only over a long run.
    if (!current && made_tables_ && n < kLongTableRun) return false;
    if (!current) {
      for (int32_t c = 0; c < channels; ++c) {
        Table& t = tables_[static_cast<size_t>(c)];
        // Indexed by backdrop colour: a backdrop byte of 40 later finds its result in out[40],
        // provided its alpha equals the key's.
        for (uint32_t v = 0; v < 256; ++v) t.out[v] = Op::Blend(key[c][0], key[c][1], key[c][2], v);
        t.as = key[c][0], t.ab = key[c][1], t.cs = key[c][2], t.made = true;
      }
      made_tables_ = true;
    }
    // The usual rows (one shape or alpha byte at most, three or four colours) go through a loop
    // that knows its channel count.
    if (os.count <= 1 && oa.count <= 1) {
      // The comma expression runs the loop and then returns true, which tells Produce that the run
      // is done.
      if (channels == 3) return TableRun<3>(f, n), true;
      if (channels == 4) return TableRun<4>(f, n), true;
    }
    TableRun<0>(f, n);
    return true;
  }

  // kChannels 0: the output's own channel counts.
  template <int32_t kChannels>
  void TableRun(const RunFrame& f, int32_t n) const {
    const RunWalker& os = f.w[RunFrame::kOut + RunFrame::kShape];
    const RunWalker& oa = f.w[RunFrame::kOut + RunFrame::kAlpha];
    const RunWalker& oc = f.w[RunFrame::kOut + RunFrame::kColor];
    const RunWalker& ba = f.w[RunFrame::kFirst + RunFrame::kAlpha];
    const RunWalker& bc = f.w[RunFrame::kFirst + RunFrame::kColor];
    const RunWalker& ss = f.w[RunFrame::kSecond + RunFrame::kShape];
    const RunWalker& sa = f.w[RunFrame::kSecond + RunFrame::kAlpha];
    const int32_t channels = kChannels > 0 ? kChannels : oc.count;
    // In the fixed-channel versions BlendByTable has already checked that shape and alpha have at
    // most one channel, so the minimum drops nothing and only bounds the loops.
    const int32_t shapes = kChannels > 0 ? std::min(os.count, 1) : os.count;
    const int32_t alphas = kChannels > 0 ? std::min(oa.count, 1) : oa.count;
    const int32_t ocs = oc.channel_step, bas = ba.channel_step, bcs = bc.channel_step;
    uint8_t* osp = os.p;
    uint8_t* oap = oa.p;
    uint8_t* ocp = oc.p;
    const uint8_t* bap = ba.p;
    const uint8_t* bcp = bc.p;
    const uint8_t* ssp = ss.p;
    // Shape, then alpha, then colours, as in Op::Pixel. The order shows where output alpha is the
    // backdrop's own alpha: the colours then read the alpha just copied from the source, and both
    // methods must do so alike.
    for (int32_t x = 0; x < n; ++x) {
      for (int32_t i = 0; i < shapes; ++i) osp[i * os.channel_step] = ssp[i * ss.channel_step];
      for (int32_t i = 0; i < alphas; ++i) oap[i * oa.channel_step] = sa.p[i * sa.channel_step];
      for (int32_t c = 0; c < channels; ++c) {
        const Table& t = tables_[static_cast<size_t>(c)];
        // Both backdrop bytes are read before the output byte is written, so the colour output may
        // be the backdrop itself.
        const uint8_t ab = bap[c * bas], cb = bcp[c * bcs];
        // With tables made for backdrop alpha 255, a pixel of alpha 255 takes the table entry, and
        // one of alpha 200 calls the function with its own alpha and the stored source values.
        ocp[c * ocs] = ab == t.ab ? t.out[cb] : Op::Blend(t.as, ab, t.cs, cb);
      }
      // The source alpha pointer stays put because its step is 0, and source colour is not read at
      // all, its value being in the table.
      osp += os.x_step, oap += oa.x_step, ocp += oc.x_step;
      bap += ba.x_step, bcp += bc.x_step, ssp += ss.x_step;
    }
  }

  // Results for one channel over all 256 backdrop colours. They are valid only for the stored
  // source alpha, backdrop alpha and source colour, and only once made is set.
  struct Table {
    uint8_t out[256];
    uint8_t as = 0, ab = 0, cs = 0;
    bool made = false;
  };

  // The lowest and one past the highest byte a walker touches over n pixels.
  static std::pair<uintptr_t, uintptr_t> Extent(const RunWalker& w, int32_t n) {
    // Negative steps are covered by taking the minimum and maximum of each direction. Three
    // channels at step 1 and ten pixels at step 4 give across 2 and along 36, so the extent is 39
    // bytes. The run must hold at least one pixel, which Produce ensures by returning early.
    const auto base = reinterpret_cast<uintptr_t>(w.p);
    const ptrdiff_t across = static_cast<ptrdiff_t>(w.count > 0 ? w.count - 1 : 0) * w.channel_step;
    const ptrdiff_t along = static_cast<ptrdiff_t>(n - 1) * w.x_step;
    const ptrdiff_t lo = std::min<ptrdiff_t>(0, across) + std::min<ptrdiff_t>(0, along);
    const ptrdiff_t hi = std::max<ptrdiff_t>(0, across) + std::max<ptrdiff_t>(0, along);
    return {base + lo, base + hi + 1};
  }
  // Compares whole extents, which errs towards overlap: alpha and colour interleaved in the same
  // pixels share no byte yet do not count as apart, and the run then takes the slower path. Planes
  // without channels or data touch nothing.
  static bool Apart(const RunWalker& a, const RunWalker& b, int32_t n) {
    if (a.count == 0 || b.count == 0 || !a.p || !b.p) return true;
    const auto ea = Extent(a, n), eb = Extent(b, n);
    return ea.second <= eb.first || eb.second <= ea.first;
  }
  // Equal start, steps and channel count mean that each output byte is exactly the input byte it
  // is computed from, so working in place is harmless.
  static bool SameBytes(const RunWalker& a, const RunWalker& b) {
    return a.p == b.p && a.x_step == b.x_step && a.channel_step == b.channel_step && a.count == b.count;
  }

  const GraphicXWalker* out_;
  const GraphicXWalker* s1_;
  const GraphicXWalker* s2_;
  struct NoTables {};
  // Only a separable blend keeps tables.
  std::conditional_t<Op::kIsSeparable, std::array<Table, kTableChannels>, NoTables> tables_{};
  // Set by the first build, which a run of kTableRun pixels may trigger. After that a change of
  // key needs a run of kLongTableRun.
  bool made_tables_ = false;
};

// Serves a second input that has several plane sets or must be positioned for every span. The
// table is indexed by that input's set number, so Add must be called once per plane set, in their
// order.
class MultiplexedPixelProducer final : public OperationPixelProducer {
 public:
  MultiplexedPixelProducer(TransientHeap& heap, RasterPainter* second) : second_(second), table_(&heap, 4) {}
  void Add(OperationPixelProducer* p) { table_.PushBackGrowBy(p, 11); }
  int32_t Produce(int32_t x0, int32_t x1) override {
    // The second input has to be positioned first: the call sets its current_set and may end the
    // run earlier than asked. The chosen producer then works only up to that end.
    const int32_t e2 = second_->SetXImpl(x0, x1);
    const int32_t k = second_->current_set;
    if (k < 0 || static_cast<size_t>(k) >= table_.size())
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "operation painter: unknown plane set");
    OperationPixelProducer* t = table_[static_cast<size_t>(k)];
    const int32_t e = t->Produce(x0, e2);
    // The caller reads the index from this object, so the chosen producer's index is passed on
    // after each run.
    output_index = t->output_index;
    return e;
  }

 private:
  RasterPainter* second_;
  ArenaVector<OperationPixelProducer*> table_;
};

}  // namespace

template <class Op>
OperationRasterPainter<Op>::OperationRasterPainter(TransientHeap& heap, gpu::gpuRenderContext* gpu, uint8_t param,
                                                   const DeviceRegion&, const GraphicXWalker& out,
                                                   RasterPainter* first, RasterPainter* second)
    : first_input(first), second_input(second), output(out), heap_(heap), param_(param) {
  attached_context = nullptr;
  const size_t n1 = static_cast<size_t>(std::max(first->plane_set_count, 0));
  const size_t n2 = static_cast<size_t>(std::max(second->plane_set_count, 0));
  // Guards the product n1 * n2 used as the capacity below. With two first sets and three second
  // sets, a blend of a second input without the single-set flag registers six outputs, and the
  // pair (1, 2) gets index 5.
  if (n1 && n2 > SIZE_MAX / n1) ThrowOverflowError();
  outputs_.Init(&heap, n1 * n2);
  producers_.Init(&heap, n1);
  // With a GPU context no producers or output sets are made, so SetXImpl has nothing to choose
  // from and throws for a non-empty span; the Composite methods forward to the inputs.
  if (!gpu) {
    for (size_t k1 = 0; k1 < n1; ++k1) {
      const GraphicXWalker* s1 = &first->plane_sets[k1];
      if constexpr (Op::kIsMultiply) {
        producers_.PushBackGrowBy(MakeMultiplyProducer(s1), 11);
        continue;
      }
      // A terminal producer reads the second input's planes without ever calling its SetXImpl. The
      // flag must therefore be set only by painters whose planes are valid without that call; a
      // painter that fills its pixels there has to go through the multiplexer.
      if (second->flags & kPainterSingleSet) {
        producers_.PushBackGrowBy(MakeTerminal(s1, &second->plane_sets[0]), 11);
        continue;
      }
      auto* mux = heap.New<MultiplexedPixelProducer>(heap, second);
      for (size_t k2 = 0; k2 < n2; ++k2) mux->Add(MakeTerminal(s1, &second->plane_sets[k2]));
      producers_.PushBackGrowBy(mux, 11);
    }
  }
  // Taken only after every producer has registered its output, since growing the vector could move
  // the storage that plane_sets points to.
  plane_set_count = static_cast<int32_t>(outputs_.size());
  plane_sets = outputs_.data();
  bounds = IntRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  flags = 0;
  auto constant_one = [](const GenericRasterXWalker* w) { return w && !w->no_storage && IsConstantOne(w->data); };
  // Claimed only for a single output set, because with several the current set, and with it the
  // shape, may change from run to run.
  full_shape = outputs_.size() == 1 && constant_one(outputs_[0].shape);
  full_alpha = outputs_.size() == 1 && constant_one(outputs_[0].alpha);
  if constexpr (Op::kIsMultiply) {
    // The intersection of the inputs' bounds; an empty one stays empty rather than inverted.
    const IntRect& a = first->bounds;
    const IntRect& b = second->bounds;
    IntRect r;
    r.x0 = std::max(a.x0, b.x0);
    r.y0 = std::max(a.y0, b.y0);
    // For inputs spanning 0 to 10 and 20 to 30, x0 is 20 and the smaller end is 10, so x1 is
    // raised to 20 and the width is 0.
    r.x1 = std::max(std::min(a.x1, b.x1), r.x0);
    r.y1 = std::max(std::min(a.y1, b.y1), r.y0);
    bounds = r;
  }
}

// Checks the planes once, at construction, and throws if one is absent or too narrow. The index is
// taken before the push, so it names the entry about to be added. The producer gets the address of
// the member output, which stays put when outputs_ grows.
template <class Op>
OperationPixelProducer* OperationRasterPainter<Op>::MakeTerminal(const GraphicXWalker* s1, const GraphicXWalker* s2) {
  Op::Validate(output, *s1, *s2);
  const uint32_t index = static_cast<uint32_t>(outputs_.size());
  outputs_.PushBackGrowBy(output, 11);
  return heap_.New<TerminalPixelProducer<Op>>(index, &output, s1, s2);
}

template <class Op>
uint32_t OperationRasterPainter<Op>::Register(const GraphicXWalker& set) {
  const uint32_t index = static_cast<uint32_t>(outputs_.size());
  outputs_.PushBackGrowBy(set, 11);
  return index;
}

// Registers an input's own planes as an output set, so whoever reads this painter reads that input
// directly and the scratch output is left unwritten.
template <class Op>
OperationPixelProducer* OperationRasterPainter<Op>::MakeCopy(const GraphicXWalker& registered) {
  return heap_.New<CopyProducer>(Register(registered));
}

// Chooses the cheapest producer for one multiplier set: pass the graphic through for a constant
// one, give zero for a constant zero, and multiply otherwise. The constants are recognised by
// their data pointer, so a stored plane that merely happens to be full takes the multiplication.
template <class Op>
OperationPixelProducer* OperationRasterPainter<Op>::MakeMultiplyProducer(const GraphicXWalker* s1) {
  RasterPainter* g = second_input;
  const size_t n2 = static_cast<size_t>(std::max(g->plane_set_count, 0));
  // One multiplier set with one graphic set. Both constant cases are dealt with before this is
  // called, so only the two byte loops and the general producer remain.
  auto pair = [&](const GraphicXWalker* s2) -> OperationPixelProducer* {
    switch (ChooseMultiplyProducer(output, *s1, *s2)) {
      case MultiplyProducerKind::kFast: {
        Op::Validate(output, *s1, *s2);
        return heap_.New<FastMultiplyProducer<false>>(Register(output), &output, s1, s2);
      }
      case MultiplyProducerKind::kFastCoverage: {
        Op::Validate(output, *s1, *s2);
        return heap_.New<FastMultiplyProducer<true>>(Register(output), &output, s1, s2);
      }
      default:
        return MakeTerminal(s1, s2);
    }
  };
  if (!s1->shape) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "multiply: multiplier has no shape plane");
  const GenericRasterXWalker* m = s1->shape;
  // Multiplying by one changes nothing. A graphic without the single-set flag still needs the
  // multiplexer, as its SetXImpl must run to supply the pixels and select the set.
  if (!m->no_storage && IsConstantOne(m->data)) {
    if (g->flags & kPainterSingleSet) return MakeCopy(g->plane_sets[0]);
    auto* mux = heap_.New<MultiplexedPixelProducer>(heap_, g);
    for (size_t k = 0; k < n2; ++k) mux->Add(MakeCopy(g->plane_sets[k]));
    return mux;
  }
  // Zero times anything is zero, so the multiplier's own plane serves as shape, alpha and colour,
  // and the graphic is not positioned for these runs at all.
  if (!m->no_storage && IsConstantZero(m->data)) {
    GenericRasterXWalker* z = const_cast<GenericRasterXWalker*>(m);
    return MakeCopy(GraphicXWalker{z, z, z});
  }
  if (g->flags & kPainterSingleSet) return pair(&g->plane_sets[0]);
  auto* mux = heap_.New<MultiplexedPixelProducer>(heap_, g);
  for (size_t k = 0; k < n2; ++k) mux->Add(pair(&g->plane_sets[k]));
  return mux;
}

// Returns the end of the run for which the current set holds, which may be short of x1. If the
// first input stops at 60 of 100 and the second at 40, the result is 40, and the next run starts
// there. The row must have been set on the inputs beforehand.
template <class Op>
int32_t OperationRasterPainter<Op>::SetXImpl(int32_t x0, int32_t x1) {
  if (x0 >= x1) return x1;
  const int32_t e1 = first_input->SetXImpl(x0, x1);
  const int32_t k1 = first_input->current_set;
  if (k1 < 0 || static_cast<size_t>(k1) >= producers_.size())
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "operation painter: unknown plane set");
  OperationPixelProducer* p = producers_[static_cast<size_t>(k1)];
  const int32_t e = p->Produce(x0, e1);
  // Read only after Produce, because a multiplexer settles its index during that call.
  current_set = static_cast<int32_t>(p->output_index);
  (void)param_;
  return e;
}

template <class Op>
void OperationRasterPainter<Op>::CompositeClip(gpu::gpuDrawState* s, gpu::gpuPaint* r) {
  first_input->CompositeClip(s, r);
  second_input->CompositeClip(s, r);
}
template <class Op>
void OperationRasterPainter<Op>::CompositeMask(gpu::gpuDrawState* s, gpu::gpuPaint* r) {
  first_input->CompositeMask(s, r);
  second_input->CompositeMask(s, r);
}
template <class Op>
void OperationRasterPainter<Op>::CompositeColor(gpu::gpuDrawState* s, gpu::gpuPaint* r) {
  first_input->CompositeColor(s, r);
  second_input->CompositeColor(s, r);
}
// The first input's type wins; the second is asked only when the first has none.
template <class Op>
int32_t OperationRasterPainter<Op>::GetAcceleratedObjectType() const {
  const int32_t a = first_input->GetAcceleratedObjectType();
  if (a != kAccelNone) return a;
  return second_input->GetAcceleratedObjectType();
}
template <class Op>
bool OperationRasterPainter<Op>::NeedsAlphaSave() const {
  return first_input->NeedsAlphaSave() || second_input->NeedsAlphaSave();
}
template <class Op>
bool OperationRasterPainter<Op>::CoveredRuns(const IntRect& r, int32_t* runs) const {
  // A product is zero wherever either factor is zero, so a multiplication can narrow its runs to
  // both inputs' covered runs. A blend has no such rule and reports that it knows none.
  if constexpr (!Op::kIsMultiply) {
    return false;
  } else {
    if (r.Empty()) return first_input->CoveredRuns(r, runs) || second_input->CoveredRuns(r, runs);
    const size_t rows = static_cast<size_t>(r.y1 - r.y0);
    TransientHeapMark mark(heap_);
    int32_t* other = NewArray<int32_t>(heap_, 2 * rows);
    const bool first = first_input->CoveredRuns(r, runs);
    // The second input writes to the scratch array only when the first has already filled runs.
    // Otherwise it writes to runs directly, and its answer stands alone.
    if (!second_input->CoveredRuns(r, first ? other : runs)) return first;
    if (!first) return true;
    // Each row has a start and an end, and the overlap takes the later start and the earlier end:
    // 10 to 50 with 30 to 80 gives 30 to 50. Runs that do not meet come out with the start past
    // the end.
    for (size_t i = 0; i < 2 * rows; i += 2) {
      runs[i] = std::max(runs[i], other[i]);
      runs[i + 1] = std::min(runs[i + 1], other[i + 1]);
    }
    return true;
  }
}

template <class Op>
void OperationRasterPainter<Op>::Attach(BlitContext& context) {
  // An input that already has a context is skipped, so one painter used as both inputs, or shared
  // with another operation, is attached once. The context is stored before the call so that the
  // input's own Attach can see it.
  for (RasterPainter* in : {first_input, second_input})
    if (!in->attached_context) {
      in->attached_context = &context;
      in->Attach(context);
    }
}
template <class Op>
void OperationRasterPainter<Op>::Detach() {
  // Mirrors Attach: the context is cleared only after Detach has run, and the cleared pointer
  // keeps a shared input from being detached twice.
  for (RasterPainter* in : {first_input, second_input})
    if (in->attached_context) {
      in->Detach();
      in->attached_context = nullptr;
    }
}

// The constant cases come first because they hold whatever the output looks like. The byte loops
// need an output of shape alone with one byte per pixel and a multiplier laid out the same way;
// the graphic's x step then separates a constant from per-pixel coverage.
MultiplyProducerKind ChooseMultiplyProducer(const GraphicXWalker& out, const GraphicXWalker& m,
                                            const GraphicXWalker& g) {
  if (m.shape && !m.shape->no_storage && IsConstantOne(m.shape->data)) return MultiplyProducerKind::kCopyGraphic;
  if (m.shape && !m.shape->no_storage && IsConstantZero(m.shape->data)) return MultiplyProducerKind::kZero;
  if (SingleByteGeometry(out.shape, 1) && !out.alpha && !out.color && SingleByteGeometry(m.shape, 1)) {
    if (SingleByteGeometry(g.shape, 0)) return MultiplyProducerKind::kFast;
    if (SingleByteGeometry(g.shape, 1)) return MultiplyProducerKind::kFastCoverage;
  }
  return MultiplyProducerKind::kGeneral;
}

RasterPainter* MakeMultiplyPainter(TransientHeap& heap, gpu::gpuRenderContext* gpu, const DeviceRegion& region,
                                   const GraphicXWalker& output, RasterPainter* multiplier, RasterPainter* graphic) {
  RollbackMark mark(heap);
  RasterPainter* p =
      heap.New<OperationRasterPainter<MultiplyOperation>>(heap, gpu, 0, region, output, multiplier, graphic);
  // Reached only if the constructor did not throw, for instance on a plane that fails validation.
  mark.Keep();
  return p;
}

namespace {

// Blends are built without a GPU context, so their producers are always made. The backdrop becomes
// the first input and the source the second, the order in which the operations look them up.
template <class Op>
RasterPainter* MakeOp(TransientHeap& heap, const DeviceRegion& region, const GraphicXWalker& output,
                      RasterPainter* backdrop, RasterPainter* source) {
  RollbackMark mark(heap);
  RasterPainter* p = heap.New<OperationRasterPainter<Op>>(heap, nullptr, 0, region, output, backdrop, source);
  mark.Keep();
  return p;
}

// Picks the colour model from the channel count: four or more subtractive channels blend as CMYK,
// one additive channel as gray, three or more as RGB. Channels beyond the model's are copied from
// the source. Two additive channels, or fewer than four subtractive ones, fit no model and throw.
template <class Mode>
RasterPainter* MakeNonSeparable(TransientHeap& heap, bool subtractive, int32_t components, const DeviceRegion& region,
                                const GraphicXWalker& output, RasterPainter* backdrop, RasterPainter* source) {
  if (subtractive) {
    if (components < 4) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "blend: colour space cannot blend");
    return MakeOp<NonSeparableOperation<NonSeparableBlendCMYKOperation<Mode>>>(heap, region, output, backdrop, source);
  }
  if (components == 1)
    return MakeOp<NonSeparableOperation<NonSeparableBlendGrayOperation<Mode>>>(heap, region, output, backdrop, source);
  if (components >= 3)
    return MakeOp<NonSeparableOperation<NonSeparableBlendRGBOperation<Mode>>>(heap, region, output, backdrop, source);
  ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "blend: colour space cannot blend");
}

}  // namespace

RasterPainter* MakeBlendPainter(TransientHeap& heap, int32_t mode, bool subtractive, int32_t components,
                                const DeviceRegion& region, const GraphicXWalker& output, RasterPainter* backdrop,
                                RasterPainter* source) {
  const bool sub = subtractive;
  // The argument is passed only for its type, which selects the painter's template; its value is
  // not used.
  auto sep = [&](auto op) { return MakeOp<decltype(op)>(heap, region, output, backdrop, source); };
  // Subtractive values are complements of light, so each mode down to colour burn uses its
  // counterpart's formula on them. Screening inks of 0.5 and 0.5 means light 0.75, thus ink 0.25,
  // which is what the additive multiply gives for the two inks directly.
  switch (mode) {
    case kBlendMultiply:
      return sub ? sep(SeparableBlendOperation<MultiplyBlendMode_subtractive>{})
                 : sep(SeparableBlendOperation<MultiplyBlendMode_additive>{});
    case kBlendScreen:
      return sub ? sep(SeparableBlendOperation<MultiplyBlendMode_additive>{})
                 : sep(SeparableBlendOperation<MultiplyBlendMode_subtractive>{});
    case kBlendDarken:
      // Darkening keeps the smaller light value, which is the larger ink value, so inks take the
      // lighten formula.
      return sub ? sep(SeparableBlendOperation<LightenBlendMode_additive>{})
                 : sep(SeparableBlendOperation<DarkenBlendMode_additive>{});
    case kBlendLighten:
      return sub ? sep(SeparableBlendOperation<DarkenBlendMode_additive>{})
                 : sep(SeparableBlendOperation<LightenBlendMode_additive>{});
    case kBlendColorDodge:
      return sub ? sep(SeparableBlendOperation<ColorBurnBlendMode_additive>{})
                 : sep(SeparableBlendOperation<ColorDodgeBlendMode_additive>{});
    case kBlendColorBurn:
      return sub ? sep(SeparableBlendOperation<ColorDodgeBlendMode_additive>{})
                 : sep(SeparableBlendOperation<ColorBurnBlendMode_additive>{});
// These modes are not swapped in pairs. The same formula goes into a helper for each kind of
// colour space, so a new mode of this sort needs only its subexpression and one line below.
#define VELLORIA_FORMULA(code, F)                                                           \
  case code:                                                                                \
    return sub ? sep(SeparableBlendOperation<SubtractiveBlendModeOperationHelper<F>>{})     \
               : sep(SeparableBlendOperation<AdditiveBlendModeOperationHelper<F>>{});
      VELLORIA_FORMULA(kBlendOverlay, OverlaySubexpression)
      VELLORIA_FORMULA(kBlendHardLight, HardLightSubexpression)
      VELLORIA_FORMULA(kBlendSoftLight, SoftLightSubexpression)
      VELLORIA_FORMULA(kBlendDifference, DifferenceSubexpression)
      VELLORIA_FORMULA(kBlendExclusion, ExclusionSubexpression)
#undef VELLORIA_FORMULA
    case kBlendHue:
      // The last four modes mix the channels of a pixel, so besides the kind of colour space they
      // depend on the number of components.
      return MakeNonSeparable<HueBlendMode>(heap, sub, components, region, output, backdrop, source);
    case kBlendSaturation:
      return MakeNonSeparable<SaturationBlendMode>(heap, sub, components, region, output, backdrop, source);
    case kBlendColor:
      return MakeNonSeparable<ColorBlendMode>(heap, sub, components, region, output, backdrop, source);
    case kBlendLuminosity:
      return MakeNonSeparable<LuminosityBlendMode>(heap, sub, components, region, output, backdrop, source);
    // A mode without a case above is an error and is not replaced by some other blend.
    default:
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "blend: no blend operation for this mode");
  }
}

}  // namespace velloria::imaging_model
