/*
 * Runs the timed effects of pictures. A command starts an effect by writing a small integer block
 * in the record; RunPictureEffectTimers moves the blocks on by one frame, and
 * PictureEffectContributionOf reads them, changing nothing, and sums them into one set of draw
 * offsets. A tween restarted half way sets out from the value it has reached. The active flags
 * that gate pivot, extra zoom, angle and opacity are raised by the timers, not by the command, so
 * the timers must run before the contribution is read. Copies, movie controls and filters act at
 * once instead.
 */
#include "engine/presentation/picture_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/data/saturating_arithmetic.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/map/current_map.h"
#include "engine/presentation/picture_filters.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/picture_show.h"
#include "engine/state/engine_globals.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t Channel(int32_t colour, int32_t shift) { return (colour >> shift) & 0xFF; }

// The value in force of a to, from, total, left block.
int32_t InForce(int32_t to, int32_t from, int32_t left, int32_t total) {
  // The blocks store total before left, but left comes first here, so calls pass index 5 before
  // index 4.
  return EffectInForce(to, from, left, total);
}

void CountDown(int32_t& left) {
  if (left > 0) --left;
}

// One frame off a counter that may run below 0; a restored record may hold any value.
int32_t Lower(int32_t& value) {
  if (value > std::numeric_limits<int32_t>::min()) --value;
  return value;
}

// --- Set ---

void SetTone(PictureEffectState& e, int32_t a, int32_t b, int32_t c, int32_t frames) {
  int32_t from[3];
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t shift = 16 - 8 * i;
    // Read before the target is overwritten. The clamp keeps each channel inside its byte: a
    // restored timer may give a value out of range, which would spill into the neighbouring
    // channel when packed.
    from[i] = std::clamp(InForce(Channel(e.colourTarget, shift), Channel(e.colourStart, shift),
                                 e.colourFramesLeft, e.colourFrames),
                         0, 200);
  }
  e.colourStart = PackEffectColour(from[0], from[1], from[2]);
  e.colourTarget = PackEffectColour(EffectPercent(a), EffectPercent(b), EffectPercent(c));
  e.colourFrames = e.colourFramesLeft = frames;
}

// A to x, from x, to y, from y, total, left block started from the values in force.
void StartPair(std::array<int32_t, 6>& block, int32_t toX, int32_t toY, int32_t frames) {
  // Both starts are read while the old targets and counters still stand: a move from 0 to 100
  // restarted half way sets out from 50. With 0 frames nothing is left to run and the target holds
  // at once.
  block[1] = InForce(block[0], block[1], block[5], block[4]);
  block[3] = InForce(block[2], block[3], block[5], block[4]);
  block[0] = toX, block[2] = toY;
  block[4] = block[5] = frames;
}

void StartSingle(std::array<int32_t, 4>& block, int32_t to, int32_t frames) {
  block[1] = InForce(block[0], block[1], block[3], block[2]);
  block[0] = to;
  block[2] = block[3] = frames;
}

void StartZoomAboutPoint(PictureEffectState& e, int32_t x, int32_t y, int32_t percent, int32_t frames) {
  std::array<int32_t, 8>& z = e.zoomTween;
  const int32_t fromPercent = InForce(z[0], z[1], z[7], z[6]);
  // At 100 percent the point has no visible influence, so the zoom can take the new point straight
  // away. At any other percentage the point glides over from where it is, or the picture would
  // jump.
  if (fromPercent == 100) {
    z[3] = x, z[5] = y;
  } else {
    z[3] = InForce(z[2], z[3], z[7], z[6]);
    z[5] = InForce(z[4], z[5], z[7], z[6]);
  }
  z[1] = fromPercent;
  z[0] = percent, z[2] = x, z[4] = y;
  z[6] = z[7] = frames;
}

void SetMovieSpeed(PictureRecord& record, int32_t speed) {
  const PictureGraphCalls& calls = PictureGraphs();
  // The speed is a percentage: 150 plays at rate 1.5, while 0 or less pauses the movie.
  if (speed > 0) {
    calls.movieSetRate(record.graph, speed * 0.01);
    calls.moviePlay(record.graph);
    record.movieSpeed = speed;
    record.moviePlaying = 1;
  } else {
    calls.moviePause(record.graph);
    record.movieSpeed = 0;
    record.moviePlaying = 0;
  }
}

// --- Timers ---

void RunShake(std::array<int32_t, 5>& w) {
  // The phase runs from twice the half period down to 0, one swing out and back. The count then
  // changes by one, and its new parity sends the next swing the other way in AddMoves.
  if (w[2] <= 0) return;
  if (Lower(w[4]) > 0) return;
  // A count of 100000 or more alternates between an even and an odd value: the shake never ends.
  if (w[2] >= 100000 && w[2] % 2 == 0) {
    ++w[2];
  } else {
    --w[2];
  }
  w[4] = SaturateToInt32(int64_t{2} * w[3]);
}

// Steps the pattern from first towards last, upwards or downwards, once per interval. Mode 0 runs
// once, mode 1 starts over at first, and modes 2 and -2 are the way out and the way back of a run
// to and fro.
void RunPatternAnimation(PictureRecord& record) {
  std::array<int32_t, 6>& p = record.effects.shake;
  const int32_t first = p[0], last = p[1], interval = p[3];
  int32_t& countdown = p[2];
  int32_t& mode = p[4];
  int32_t& current = p[5];
  if (interval <= 0) return;
  if (Lower(countdown) > 0) return;
  const int32_t step = last > first ? 1 : last < first ? -1 : 0;
  countdown = interval;
  switch (mode) {
    case 0:
      if (current == last) {
        // An interval of 0 ends the run, after which the contribution reports pattern frame 0.
        // This mode therefore writes its steps into the record's own pattern too, so that the
        // picture keeps the frame reached.
        p[3] = 0;
        return;
      }
      current += step;
      record.pattern = current;
      return;
    case 1:
      current = current == last ? first : current + step;
      return;
    case 2:
      if (current == last) {
        // Turning round already takes the first step back, so an end frame is not held twice:
        // first 1 and last 3 give 1, 2, 3, 2, 1, 2.
        mode = -2;
        current -= step;
      } else {
        current += step;
      }
      return;
    case -2:
      if (current == first) {
        mode = 2;
        current += step;
      } else {
        current -= step;
      }
      return;
    default:
      return;
  }
}

// Steps 7 and 8: a pair block that stays active until it rests at its neutral value.
void RunPairActive(std::array<int32_t, 6>& block, uint8_t& active, int32_t neutral) {
  // Raised on every call, so a value resting away from neutral stays in force. It is cleared only
  // on a call that finds no frames left and both targets neutral, one frame after the count
  // reaches 0.
  active = 1;
  if (block[5] < 1) {
    if (block[0] == neutral && block[2] == neutral) active = 0;
    return;
  }
  if (--block[5] == 0) block[1] = block[0], block[3] = block[2];
}

void RunSingle(std::array<int32_t, 4>& block) {
  if (block[3] <= 0) return;
  if (--block[3] == 0) block[1] = block[0];
}

// --- Contribution ---

// Adds weight x the colour additions of a packed colour to the contribution.
// Each addition is saturated already; so is their sum, since a restored timer may weigh one far
// beyond its usual range.
void AddColour(PictureEffectContribution& c, int32_t colour, int64_t numerator, int64_t denominator) {
  c.colourR =
      SaturateToInt32(int64_t{c.colourR} + EffectColourAddition(Channel(colour, 16), numerator, denominator));
  c.colourG = SaturateToInt32(int64_t{c.colourG} + EffectColourAddition(Channel(colour, 8), numerator, denominator));
  c.colourB = SaturateToInt32(int64_t{c.colourB} + EffectColourAddition(Channel(colour, 0), numerator, denominator));
}

void AddColourEffects(const PictureEffectState& e, PictureEffectContribution& c) {
  // The flash fades evenly from full weight: 200 percent with 5 of 10 frames left adds 255, half
  // of the full 510.
  if (e.flash[2] > 0) AddColour(c, e.flash[0], e.flash[2], std::max(e.flash[1], 1));
  // The pulse rises and falls over its total; a pulse of one frame has no half and adds nothing.
  const int32_t half = e.flashLoop[1] / 2;
  if (e.flashLoop[2] > 0 && half > 0) {
    // Half the flash's weight: (p - 100) x 2.55 at the peak.
    const int64_t rise = half - std::abs(int64_t{e.flashLoop[2]} - half);
    // With a total of 10, half is 5: the rise is 5 at 5 frames left, giving weight 5 / 10, and 1
    // at 9 frames left or at 1.
    AddColour(c, e.flashLoop[0], rise, int64_t{half} * 2);
  }
  int32_t tone[3];
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t shift = 16 - 8 * i;
    // Unlike a flash, a tone stays in force when its frames have run out.
    tone[i] = e.colourFramesLeft < 1 ? Channel(e.colourTarget, shift)
                                     : InForce(Channel(e.colourTarget, shift), Channel(e.colourStart, shift),
                                               e.colourFramesLeft, e.colourFrames);
  }
  c.colourR = SaturateToInt32(int64_t{c.colourR} + EffectColourAddition(tone[0], 1, 1));
  c.colourG = SaturateToInt32(int64_t{c.colourG} + EffectColourAddition(tone[1], 1, 1));
  c.colourB = SaturateToInt32(int64_t{c.colourB} + EffectColourAddition(tone[2], 1, 1));
  const int32_t period = e.blink[1];
  if (period > 0) {
    // With period 4, mode 0 fades out and in again over eight frames, weights 4, 3, 2, 1, 0, 1, 2,
    // 3. Mode 1 only fades, 4, 3, 2, 1, and then jumps back to full.
    const int64_t weight =
        e.blink[3] == 0 ? std::abs(int64_t{e.blink[2]} - period) : int64_t{period} - e.blink[2];
    AddColour(c, e.blink[0], weight, period);
  }
}

int32_t ShakeOffset(int32_t amplitude, int32_t phase, int32_t half, int32_t direction) {
  // A triangle over the phase: amplitude 10 with half period 5 gives 0 at phase 10, 10 at phase 5
  // and 0 again at phase 0.
  const int64_t d = std::max(half, 1);
  const int64_t offset = phase < d ? int64_t{phase} * amplitude / d : amplitude - (phase - d) * amplitude / d;
  return SaturateToInt32(offset * direction);
}

void AddMoves(const PictureEffectState& e, PictureEffectContribution& c) {
  const std::array<int32_t, 6>& s = e.pairTween;
  int64_t x = InForce(s[0], s[1], s[5], s[4]);
  int64_t y = InForce(s[2], s[3], s[5], s[4]);
  const std::array<int32_t, 5>& w = e.wave;
  if (w[2] > 0) {
    const int32_t direction = w[2] % 2 != 0 ? 1 : -1;
    x += ShakeOffset(w[0], w[4], w[3], direction);
    y += ShakeOffset(w[1], w[4], w[3], direction);
  }
  c.offsetX = SaturateToInt32(x);
  c.offsetY = SaturateToInt32(y);
  const std::array<int32_t, 8>& z = e.zoomTween;
  // A finished zoom has its start set to its target, so one that has returned to 100 percent drops
  // out here.
  if (z[0] != 100 || z[1] != 100) {
    c.zoomAboutPoint = true;
    const bool running = z[7] > 0;
    c.pointZoom = running ? InForce(z[0], z[1], z[7], z[6]) : z[0];
    c.pointX = running ? InForce(z[2], z[3], z[7], z[6]) : z[2];
    c.pointY = running ? InForce(z[4], z[5], z[7], z[6]) : z[4];
  }
}

void AddZooms(const PictureRecord& record, PictureEffectContribution& c) {
  const PictureEffectState& e = record.effects;
  const std::array<int32_t, 5>& p = e.swing;
  const int32_t d = p[3], phase = p[2];
  if (d != 0 && phase >= 0) {
    // A triangle again: amplitude 30 with half period 10 adds 15 at phase 15 and the full 30 at
    // phase 10. Phases below 0 are the pause between pulses and add nothing.
    const int64_t t = d - std::abs(int64_t{phase} - d);
    c.zoomAddX = static_cast<double>(SaturateToInt32(int64_t{p[0]} * t / d));
    c.zoomAddY = static_cast<double>(SaturateToInt32(int64_t{p[1]} * t / d));
  }
  if (record.zoomEffectActive != 0) {
    const std::array<int32_t, 6>& z = e.loopZoom;
    c.zoomFactorX = InForce(z[0], z[1], z[5], z[4]);
    c.zoomFactorY = InForce(z[2], z[3], z[5], z[4]);
  }
  if (record.angleOpacityEffectActive != 0) {
    c.angle = PictureExtraAngle(record);
    const std::array<int32_t, 4>& o = e.opacityTween;
    c.opacity = InForce(o[0], o[1], o[3], o[2]);
  }
}

// The picture turned about a point offset from it by the pivot offset in force.
void AddPivot(const PictureRecord& record, PictureEffectContribution& c) {
  if (record.tweenPairActive == 0) return;
  const std::array<int32_t, 6>& o = record.effects.loopShift;
  const double u = InForce(o[0], o[1], o[5], o[4]);
  const double v = InForce(o[2], o[3], o[5], o[4]);
  const int32_t left = std::max(record.remainingFrames, 0), total = std::max(record.totalFrames, 1);
  // Angle and zoom are taken at their present point between start and target, with the extra angle
  // added, so that the offset turns and grows along with a picture still in motion.
  const double angle =
      record.angle + (double(record.startAngle) - record.angle) * left / total + PictureExtraAngle(record);
  // Angles are in tenths of a degree, so 1800 of them make pi.
  const double a = angle * kPi / 1800.0;
  const double zx = record.zoomX + (record.startZoomX - record.zoomX) * left / total;
  const double zy = record.zoomY + (record.startZoomY - record.zoomY) * left / total;
  // The offset is scaled first and then turned: (10, 0) at 200 percent and 90 degrees becomes (0,
  // 20).
  c.pivotX = SaturateDoubleToInt32((u * zx * std::cos(a) - v * zy * std::sin(a)) / 100.0);
  c.pivotY = SaturateDoubleToInt32((u * zx * std::sin(a) + v * zy * std::cos(a)) / 100.0);
}

}  // namespace

// --- Values ---

int32_t EffectPercent(int32_t value) { return std::clamp(value / 2 + 100, 0, 200); }

// Nothing is masked, so every channel must already fit 0 .. 255; the results of EffectPercent, 0
// .. 200, do.
int32_t PackEffectColour(int32_t red, int32_t green, int32_t blue) {
  return red * 65536 + green * 256 + blue;
}

int32_t EffectColourAddition(int32_t percent, int64_t numerator, int64_t denominator) {
  if (denominator == 0) return 0;
  // 150 percent adds 255 at weight 1 / 1 and 127 at weight 1 / 2, the fraction being dropped.
  // Percentages below 100 give negative additions, which darken.
  return SaturateToInt32(int64_t{2} * (percent - 100) * 255 * numerator / (100 * denominator));
}

int32_t EffectInForce(int32_t to, int32_t from, int32_t left, int32_t total) {
  return ValueInForce(to, from, left, total);
}

// Used for both the drawn angle and the pivot, so that the two turn together.
int32_t PictureExtraAngle(const PictureRecord& record) {
  if (record.angleOpacityEffectActive == 0) return 0;
  const std::array<int32_t, 4>& a = record.effects.angleTween;
  return InForce(a[0], a[1], a[3], a[2]);
}

// --- Commands ---

void SetPictureEffect(PictureRecord& record, int32_t code, int32_t a, int32_t b, int32_t c, int32_t frames) {
  // 60 frames at step 2 become 30 updates. 0 and 1 pass unchanged, and a step below 1 counts as 1
  // to avoid dividing by zero.
  if (frames > 1) frames /= std::max(FrameStep, 1);
  PictureEffectState& e = record.effects;
  switch (code) {
    case 0:
      e.flash = {PackEffectColour(EffectPercent(a), EffectPercent(b), EffectPercent(c)), frames, frames};
      return;
    case 1:
      SetTone(e, a, b, c, frames);
      return;
    case 2:
      StartPair(e.pairTween, a, b, frames);
      return;
    case 3: {
      // At least one frame each way, so the phase starts above 0 and the swing has a peak.
      const int32_t half = std::max(1, frames);
      e.wave = {a, b, c, half, SaturateToInt32(int64_t{2} * half)};
      return;
    }
    case 4:
      StartZoomAboutPoint(e, a, b, c, frames);
      return;
    case 5:
    case 6:
      // Codes 5 and 6 become modes 0 and 1. Phase 0 is full strength in both.
      e.blink = {PackEffectColour(EffectPercent(a), EffectPercent(b), EffectPercent(c)), frames, 0, code - 5};
      return;
    case 7:
      e.swing = {a, b, SaturateToInt32(int64_t{2} * frames), frames, c};
      return;
    case 8:
    case 9:
    case 10:
      // Codes 8 to 10 become modes 0 to 2. With 0 frames the interval is 0 and the animation never
      // runs.
      e.shake = {a, b, frames, frames, code - 8, a};
      return;
    case 11:
      StartPair(e.loopShift, a, b, frames);
      return;
    case 12:
      StartPair(e.loopZoom, a, b, frames);
      return;
    case 13:
      StartSingle(e.angleTween, a, frames);
      return;
    case 14:
      StartSingle(e.opacityTween, a, frames);
      return;
    case 17:
      e.flashLoop = {PackEffectColour(EffectPercent(a), EffectPercent(b), EffectPercent(c)), frames, frames};
      return;
    case 18:
      SetMovieSpeed(record, a);
      return;
    case 19:
      PictureGraphs().movieSeek(record.graph, a);
      record.moviePosition = a;
      return;
    case 20:
      PictureGraphs().movieSetVolume(PictureMovieVolume(a), record.graph);
      record.movieVolume = a;
      return;
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
      AddPictureFilter(record, code - kFirstFilterEffect, a, b, c, frames);
      return;
    case kEffectReset:
      e = PictureEffectState();
      // The flags lie outside the block and would otherwise stay up until the timers next run.
      // Filters and movie settings are kept.
      record.zoomEffectActive = record.angleOpacityEffectActive = record.tweenPairActive = 0;
      return;
    case kEffectDropFilters:
      DropPictureFilters(record);
      return;
    default:
      return;
  }
}

void ApplyPictureEffect(int32_t first, int32_t last, int32_t code, int32_t a, int32_t b, int32_t c,
                        int32_t frames) {
  // These codes treat the range as a whole, with a as the number of the source picture, so they
  // cannot go through the loop below.
  if (code == kEffectCopyRange || code == kEffectMoveRange) {
    CopyPictureRange(first, last, a, code == kEffectMoveRange);
    return;
  }
  PictureRecordVector& records = GamePictureList.records;
  // The loop ends at the first number above last and so relies on the list being in ascending
  // order.
  for (size_t index = static_cast<size_t>(GamePictureList.FindPictureIndex(first));
       index < records.size() && records[index].number <= last; ++index) {
    PictureRecord& record = records[index];
    if (code == kEffectMaskOn || code == kEffectMaskOff) {
      record.maskFlag = code == kEffectMaskOn ? 1 : 0;
    } else {
      SetPictureEffect(record, code, a, b, c, frames);
    }
  }
}

void CopyPictureRange(int32_t first, int32_t last, int32_t source, bool move) {
  PictureList& list = GamePictureList;
  PictureRecord* original = list.Find(source);
  if (original == nullptr) return;
  // Taken by value before anything is erased or inserted: the source may lie inside the range, and
  // an insertion can move the records that original points into.
  const PictureRecord copy = *original;
  if (move) ErasePicture(*original, 0, 0, kPictureKeepColour);
  // The range always counts upwards from first: first 10 and last 7 fill 10 to 13.
  const int64_t span = std::abs(int64_t{last} - first);
  size_t position = static_cast<size_t>(list.FindPictureIndex(first));
  for (int64_t k = 0; k <= span; ++k) {
    const int64_t number = int64_t{first} + k;
    if (number > std::numeric_limits<int32_t>::max()) break;
    while (position < list.records.size() && list.records[position].number < number) ++position;
    // The saved record count is 16 bits: no copy beyond the list's ceiling.
    if (list.records.size() >= static_cast<size_t>(kPictureListLimit)) break;
    if (position < list.records.size() && list.records[position].number == number) {
      // Must come before the insertion, while position still refers to the old picture.
      ErasePicture(list.records[position], 0, 0, kPictureKeepColour);
    }
    PictureRecord& inserted = list.records.InsertDefault(position);
    inserted = copy;
    inserted.number = static_cast<int32_t>(number);
    // The copied record still names the source's own filtered graph. The copy makes its own from
    // the saved shared graph and the filter list; otherwise releasing one picture would delete the
    // graph of the other.
    RemakePictureGraphOwn(inserted);
    // The copy is marked as shown by the event line now running, not by the one that showed the
    // source.
    inserted.shownAt = {GameCurrentMap.mapId, CurrentLocation.mapEventId, CurrentLocation.commonEventId,
                        CurrentLocation.line};
    // The erased picture of this number (if any) now follows the copy.
    position += 1;
  }
  list.RebuildPictureSamples();
}

// --- Per frame ---

void RunPictureEffectTimers(PictureRecord& record) {
  PictureEffectState& e = record.effects;
  // These four only need to stop at 0: with nothing left, flash and pulse add nothing, and tone
  // and shift give their targets.
  CountDown(e.flash[2]);
  CountDown(e.flashLoop[2]);
  CountDown(e.colourFramesLeft);
  CountDown(e.pairTween[5]);
  RunShake(e.wave);
  // The start percent is settled as well, because AddMoves tests both percentages to tell whether
  // the zoom is on.
  if (e.zoomTween[7] > 0 && --e.zoomTween[7] == 0) e.zoomTween[1] = e.zoomTween[0];
  if (e.blink[1] > 0 && (e.blink[3] == 0 || e.blink[3] == 1)) {
    const int64_t cycle = e.blink[3] == 0 ? int64_t{2} * e.blink[1] : e.blink[1];
    e.blink[2] = static_cast<int32_t>((int64_t{e.blink[2]} + 1) % cycle);
  }
  std::array<int32_t, 5>& pulse = e.swing;
  // The phase falls past 0 through the pause before it starts again: half period 10 and pause 5
  // repeat every 25 frames.
  if (pulse[3] > 0 && Lower(pulse[2]) <= -int64_t{pulse[4]}) pulse[2] = SaturateToInt32(int64_t{2} * pulse[3]);
  RunPatternAnimation(record);
  RunPairActive(e.loopShift, record.tweenPairActive, 0);
  RunPairActive(e.loopZoom, record.zoomEffectActive, 100);
  RunSingle(e.angleTween);
  RunSingle(e.opacityTween);
  // One flag serves both angle and opacity, so it drops only when both have finished with target
  // 0.
  record.angleOpacityEffectActive = 1;
  if (e.angleTween[3] == 0 && e.opacityTween[3] == 0 && e.angleTween[0] == 0 && e.opacityTween[0] == 0)
    record.angleOpacityEffectActive = 0;
}

PictureEffectContribution PictureEffectContributionOf(const PictureRecord& record) {
  PictureEffectContribution c;
  AddColourEffects(record.effects, c);
  AddMoves(record.effects, c);
  AddZooms(record, c);
  AddPivot(record, c);
  const std::array<int32_t, 6>& p = record.effects.shake;
  // A stopped animation leaves its last frame in p[5], so the interval decides whether that frame
  // counts.
  if (p[3] > 0) c.patternFrame = p[5];
  return c;
}
