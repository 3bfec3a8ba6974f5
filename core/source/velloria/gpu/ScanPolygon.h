// The general fill engine: any number of polygon contours in device space (doubles), snapped to a
// 1/32 grid and swept bottom to top with an active edge list (local minima, scanbeams, crossings
// applied one exchange at a time) under the even-odd or non-zero rule. Every inside span between
// a left boundary edge and the next right boundary edge is reported as a y-monotone strip through
// four client callbacks (new strip, left point, right point, end strip); `ShapesTessellator`
// turns the strips into triangles.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gpu {

class Tessellator;

// Bump allocation in blocks; a block with fewer than 16 bytes left is set aside as full.
class ScanArena {
 public:
  explicit ScanArena(size_t blockSize = 4000) : blockSize_(blockSize) {}
  ~ScanArena();
  ScanArena(const ScanArena&) = delete;
  ScanArena& operator=(const ScanArena&) = delete;

  // Rounded up to 8 bytes; std::bad_alloc when the heap refuses a block.
  void* Allocate(size_t n);
  // Empties the arena, keeping whole blocks up to the byte budget and freeing the rest.
  void Trim(size_t budget);
  size_t BlockBytes() const;

 private:
  struct Block {
    Block* next;
    size_t size, used;
  };
  static unsigned char* Data(Block* b) { return reinterpret_cast<unsigned char*>(b + 1); }
  Block* blocks_ = nullptr;  // blocks with room, the current one first
  Block* full_ = nullptr;
  size_t blockSize_;
};

struct ScanContour;

struct ScanVertex {
  ScanVertex* next = nullptr;
  ScanVertex* prev = nullptr;
  ScanContour* contour = nullptr;
  double x = 0, y = 0;
};

struct ScanContour {
  enum : uint32_t { kMinimaFound = 1, kHorizontal = 2 };
  ScanContour* next = nullptr;
  ScanVertex* first = nullptr;
  ScanVertex* last = nullptr;
  uint32_t flags = 0;
  uint32_t count = 0;
};

struct ScanStrip;

// An edge of the active list: a contour segment from its lower to its upper vertex.
struct ScanEdge {
  enum State : int32_t { kNew = 0, kLeft = 1, kRight = 2, kInside = 4, kEnded = 5 };
  ScanEdge* prev = nullptr;
  ScanEdge* next = nullptr;
  double upperY = 0;
  double slope = 0;  // dx/dy
  int32_t direction = 1;
  int32_t contribution = 1;
  const ScanVertex* lower = nullptr;
  const ScanVertex* upper = nullptr;
  double x = 0;  // at the current scan height
  int32_t state = kNew;
  int32_t winding = 0;
  uint32_t id = 0;
  uint8_t pending = 0;
  ScanStrip* strip = nullptr;

  // The edge's x at height y (its upper x at its upper end).
  double XAt(double y) const { return y == upperY ? upper->x : lower->x + slope * (y - lower->y); }
};

struct ScanStrip {
  void* handle = nullptr;
  ScanEdge* left = nullptr;
  ScanEdge* right = nullptr;
  ScanStrip* nextFree = nullptr;
  ScanStrip* all = nullptr;  // every record the decomposition made
  uint8_t open = 0;
};

struct ScanStripCallbacks {
  void* (*newStrip)(void* client);
  void (*addLeftPoint)(void* client, void* strip, const ScanEdge* edge, double y);
  void (*addRightPoint)(void* client, void* strip, const ScanEdge* edge, double y);
  void (*endStrip)(void* client, void* strip);
};

class ScanPolygon {
 public:
  enum Winding : int32_t { kNonZero = 1, kEvenOdd = 2 };
  static constexpr double kGrid = 0.03125;
  // Work bounds: larger inputs are refused (0) rather than left to run without end.
  static constexpr uint32_t kMaxVertices = 1u << 20;
  static constexpr uint64_t kMaxWork = 200000000;

  // On the given arena (kept by the caller), or on an arena of its own.
  explicit ScanPolygon(ScanArena* arena = nullptr);
  ~ScanPolygon();
  ScanPolygon(const ScanPolygon&) = delete;
  ScanPolygon& operator=(const ScanPolygon&) = delete;

  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  // Closes the current contour with its first point when its last point differs.
  void Close();
  // Snaps every point to the grid and cleans the contours (rings without repeated points).
  void Prepare(int32_t operation, int32_t winding, double grid);
  uint32_t GetContourCount() const { return contourCount_; }
  uint32_t GetVertexCount() const { return vertexCount_; }

  // Runs the strip decomposition: 1 when every strip was reported and closed; 0 when the input
  // is refused (non-finite or huge points, too much work) or the edge states did not settle the
  // strips (the open ones are then ended).
  int Decompose(int32_t reserved, double grid, const ScanStripCallbacks& callbacks, void* client);

  // Prepare and decompose into the output through a `ShapesTessellator` without spreading: 1 on
  // success; 0 with the output left as it was. Memory that cannot be had rolls the output back
  // and is engine error 0.
  int Fill(Tessellator& output, int32_t winding);

 private:
  struct Minimum {
    ScanVertex* vertex;
    uint32_t order;
  };
  ScanVertex* NewVertex(double x, double y);
  ScanEdge* NewEdge(const ScanVertex* lower, const ScanVertex* upper, int32_t direction);
  void FreeEdge(ScanEdge* e);
  ScanStrip* NewStrip();
  void FreeStrip(ScanStrip* s);
  void Insert(ScanEdge* e, ScanEdge* from);
  void Unlink(ScanEdge* e);
  void Exchange(ScanEdge* a, ScanEdge* b);
  void Recompute(ScanEdge* first, ScanEdge* last);
  bool Report(ScanEdge* first, ScanEdge* last, double y);
  void EndOpenStrips(ScanStrip*& leftOpen, ScanStrip*& rightOpen);
  void Leave(ScanEdge* e, ScanStrip* s, double y);
  void Join(ScanEdge* e, ScanStrip* s, bool left, double y);
  void EndStrip(ScanStrip* s);
  const ScanVertex* Continue(const ScanVertex* from, int32_t direction, const ScanVertex** lower) const;

  ScanArena* arena_;
  bool ownArena_;
  ScanContour* head_ = nullptr;
  ScanContour* tail_ = nullptr;
  int32_t winding_ = kNonZero;
  uint32_t contourCount_ = 0, vertexCount_ = 0;
  double minX_ = 3e38, minY_ = 3e38, maxX_ = -3e38, maxY_ = -3e38;
  bool bad_ = false;
  bool open_ = false;
  // During a decomposition.
  ScanEdge* active_ = nullptr;
  ScanEdge* freeEdges_ = nullptr;
  ScanStrip* freeStrips_ = nullptr;
  uint32_t nextId_ = 0;
  const ScanStripCallbacks* callbacks_ = nullptr;
  void* client_ = nullptr;
  bool broken_ = false;
  ScanStrip* allStrips_ = nullptr;
};

}  // namespace gpu
