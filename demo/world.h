// The fixed world most scenes play in: floor, road, terrain under a sky
// dome, a wood, a small stage with props and street lamps, chairs with
// seated people, standing people, the main character, bicycles,
// loudspeaker boxes and markers, all in fixed object ids.
#pragma once

// Object ids the world builder fills (besides those named in
// scene_skeleton.h).
constexpr int kObjSpeakerBoxFirst = 33;    // 33, 34
constexpr int kObjChairFirst = 110;        // 110..133
constexpr int kObjChairCount = 24;
constexpr int kObjSeatedFirst = 140;       // 140..148
constexpr int kObjStandingFirst = 149;     // 149..154
constexpr int kObjBicycleFirst = 180;      // 180..199
constexpr int kObjTreeFirst = 1000;        // 1000..1299
constexpr int kObjTreeCount = 300;
constexpr int kObjMarkerFirst = 1300;      // 1300..1303
constexpr int kObjLeavesFirst = 1990;      // 1990, 1991
constexpr int kObjLightConeFirst = 2000;   // 2000..2003

// Ground height under (x, z): the terrain's height when object 31 is a
// height grid, else 0.
float world_ground_height(float x, float z);

// Builds the world once at start-up, drawing the loading bar at 50 and 60.
// With a non-zero argument it then becomes a free-flying viewer of the
// world and never returns.
void world_build(int viewer);

// Shows or hides every object with geometry in ids 1..2099 except 200..299
// and 2051..2057, marking the parts of those whose visibility changes.
void world_set_visible(int visible);
