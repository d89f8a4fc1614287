// Hostile input for the storms: every tick a mix of raw keys, mouse motion and buttons, with
// clicks placed on a 16-pixel grid over the screen (and now and then on START RACE), and the
// checks every storm makes of the front end's option pages and wipes.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct ControlState;
struct PointerRecord;

// The keys the front end answers to, and a few it does not.
extern const std::vector<uint8_t> kStormKeys;

// Raw key and mouse input for one tick of a storm. In 250-tick phases: every key flipping out
// of step, every key at once (three ticks down, three up), grid clicks, random keys and motion.
class Storm {
 public:
  explicit Storm(uint32_t seed, std::vector<uint8_t> keys = kStormKeys) : rng_(seed), keys_(std::move(keys)) {}
  // Fills the raw keys and the mouse for tick t; places the pointer for a grid click when one
  // is given and not gliding.
  void next(int t, uint8_t raw[256], ControlState& mouse, PointerRecord* pointer);
  std::mt19937& random() { return rng_; }

 private:
  std::mt19937 rng_;
  std::vector<uint8_t> keys_;
};

// Every option row's text shows its field's value (or the restore text of that value); else
// false with the page, row and text in bad.
bool rowTextsMatch(std::string* bad);
// The front end's wipe-out objects in the active list.
int wipeOutObjects();
