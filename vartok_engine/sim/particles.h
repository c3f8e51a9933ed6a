// Particle systems: an object whose part 0 holds two camera-facing
// triangles per particle; particles are reborn at the object's position
// with a velocity drawn by chance once they have lived their lifetime.
#pragma once

#include <cstdint>

// Mode bits of a particle system.
constexpr int PARTICLE_GROWTH_MASK = 0x7;   // size growth over a lifetime (0 = none)
constexpr int PARTICLE_FADE_IN = 0x80;      // alpha rises over the first tenth of a lifetime
constexpr int PARTICLE_UPRIGHT = 0x100;     // squares turn only about the vertical axis

// Largest particle count of one system.
constexpr int PARTICLE_MAX_COUNT = 1 << 22;

// Creates (or, for the same count, re-arms) a particle system on object >= 1.
// Returns 1 when the object holds a system afterwards, 0 when the request
// was refused (object < 1, count outside 1..PARTICLE_MAX_COUNT) or memory
// ran out. Called by the world builder and the scenes.
int particles_create_ex(int object, int mode, int texture, int count, int exact_color, float x,
                        float y, float z, float spread_x, float spread_y, float spread_z, float r,
                        float g, float b, float lifetime, float size);
// particles_create_ex with mode 0 and exact colours.
int particles_create(int object, int texture, int count, float x, float y, float z, float spread_x,
                     float spread_y, float spread_z, float r, float g, float b, float lifetime,
                     float size);
// particles_create_ex with the texture of a picture name (loaded on first use).
int particles_create_textured(int object, int mode, const char* picture, int count, int exact_color,
                              float x, float y, float z, float spread_x, float spread_y,
                              float spread_z, float r, float g, float b, float lifetime, float size);
// Recolours every particle whose age is at least min_age (object >= 0).
void particles_set_color(int object, float r, float g, float b, float min_age);
// Recolours the particles of object 2028 aged at least 1 to (r, g, 1).
void particles_set_color_2028(float r, float g);
// Makes reborn particles park far away, so the system empties over a lifetime.
void particles_stop_emission(int object);
// Sets the emitter velocity added to every particle's own velocity.
void particles_set_velocity(int object, float x, float y, float z);
// One step of the particles of an object that belong to a band (blocks of
// 32, offset by the object id); run by the animation stage.
void particles_step(int object, int band, int bands, float dt);
// particles_step that moves, ages and rebirths the particles but, with
// build_squares 0, leaves their squares and colours as they are: for steps
// whose squares the next step overwrites unseen (running a system ahead).
void particles_step_ex(int object, int band, int bands, float dt, int build_squares);
// The two halves of particles_step, for a stage that builds the squares on
// more threads than it moves the particles on: particles_move moves, ages and rebirths the particles of a band;
// particles_build then writes the colours and squares of the particles of a
// part (blocks of 32 as for bands, any part count). particles_move of every
// band followed by particles_build of every part leaves what particles_step
// of every band leaves.
void particles_move(int object, int band, int bands, float dt);
void particles_build(int object, int part, int parts);

// The random numbers of the particles. A system takes one number from
// std::rand() when it is created (its seed); particle n's key is
// particles_key(seed, n), distinct for every particle of the system. Each
// birth of a particle (0: its creation, then 1, 2, ... for its rebirths)
// draws the numbers particles_random(key, birth, k), k = 0, 1, ... : a pure
// function, uniform over 0..2^31-1, so a particle gets the same numbers
// whichever band or thread steps it and however the work is cut.
uint32_t particles_key(uint32_t seed, uint32_t particle);
int particles_random(uint32_t key, uint32_t birth, int draw);
