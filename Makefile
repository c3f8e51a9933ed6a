# Top-level entry points. `make run` installs what the show needs, builds the
# show, the media tool and the two side programs, writes the stand-in media
# and plays the show; `make test` installs everything, builds and runs every
# test, once normally and once under AddressSanitizer +
# UndefinedBehaviorSanitizer, the threaded areas once more under
# ThreadSanitizer, a chosen part in the 32-bit build under emulation and the
# Windows programs under Wine.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
LINUX32_BUILD ?= build-linux32
FUZZ_SECONDS ?= 60
WINDOWS_BUILD ?= build-windows
# --no-tests=error: a build whose tests were left out (no GoogleTest) fails
# instead of passing with nothing run.
CTEST_FLAGS ?= --output-on-failure -j$(JOBS) --timeout 600 --no-tests=error
empty :=
space := $(empty) $(empty)
comma := ,
# A new build folder is made for Ninja, which starts every object whose inputs
# are ready (make first finishes each library before compiling the programs
# that link it); a folder configured before keeps its generator.
generator = $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja)

.PHONY: all deps deps-run configure build-show build build-asan build-tsan linux32 test test-fast test-asan test-tsan test-linux32 fuzz media run sheet bench clean

all: build

# A line before each long step says what it is doing.
say = @echo "== $(1)"

deps:
	$(call say,checking the packages that the build and the tests need)
	@bash tools/install-deps.sh

deps-run:
	$(call say,checking the packages that the show needs)
	@bash tools/install-deps.sh run

# The same configure for the show alone and for everything: the tests are
# configured when GoogleTest is installed, and built only by `build`.
configure:
	$(call say,configuring $(BUILD))
	@mkdir -p $(BUILD)
	@cmake -S . -B $(BUILD) $(call generator,$(BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo >$(BUILD)/configure.log 2>&1 || \
	  { cat $(BUILD)/configure.log; exit 1; }
	@grep -h 'not found' $(BUILD)/configure.log | sed 's/^-- /   /' || true

build: deps
	@$(MAKE) --no-print-directory configure
	$(call say,building everything: the show and its tools$(comma) every test program and benchmark)
	cmake --build $(BUILD) -j$(JOBS)

# Only what `make run` starts: the show, the media tool and the two side
# programs.
SHOW_TARGETS = quenvari make_media quenvari-texttest mizuraki
build-show: deps-run
	@$(MAKE) --no-print-directory configure
	$(call say,building the show$(comma) the media tool and the two side programs)
	cmake --build $(BUILD) -j$(JOBS) $(foreach t,$(SHOW_TARGETS),--target $(t))

# Debug: the test files at -O0, the libraries at -O1 (see CMakeLists.txt).
build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(call generator,$(ASAN_BUILD)) -DCMAKE_BUILD_TYPE=Debug -DVARTOK_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)

# Only the test programs of the areas that run under ThreadSanitizer.
build-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(call generator,$(TSAN_BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARTOK_TSAN=ON
	cmake --build $(TSAN_BUILD) -j$(JOBS) $(foreach a,$(TSAN_AREAS),--target test_$(a))

# The 32-bit program quenvari-linux32 and the test programs of the areas
# that `test-linux32` runs, for i386.
linux32: deps
	cmake -S . -B $(LINUX32_BUILD) $(call generator,$(LINUX32_BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux.cmake -DVARTOK_BENCH=OFF
	cmake --build $(LINUX32_BUILD) -j$(JOBS) --target quenvari host_make_media \
	  $(foreach a,$(LINUX32_AREAS) demo,--target test_$(a))

test-fast: build
	ctest --test-dir $(BUILD) $(CTEST_FLAGS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) $(CTEST_FLAGS)

# The threaded code under ThreadSanitizer: the real platform layer and the
# engine areas whose stages run in job bands.
TSAN_AREAS ?= platform_linux platform_core sim render
TSAN_LABELS ?= ^($(subst $(space),|,$(strip $(TSAN_AREAS))))$$
test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN_BUILD) $(CTEST_FLAGS) -L '$(TSAN_LABELS)'

# The 32-bit build's tests run under qemu-i386: the areas where the word
# size matters most (object table, scene and model readers, hostile files,
# sound decoding, the renderer with its pinned images, the Linux layer) and
# the show's start size, the program's start-up and the show's frames on
# 1, 3 and 8 cores. Left out: the six-minute sound streams,
# two minutes under emulation, as Debian's i386 Vorbis decoder does x87
# maths that qemu emulates slowly.
LINUX32_AREAS ?= scene hostile brelnik render platform_linux
LINUX32_LABELS ?= ^($(subst $(space),|,$(strip $(LINUX32_AREAS))))$$
LINUX32_LEFT_OUT ?= ^HostileSound\.LongStreams$$
LINUX32_DEMO_TESTS ?= ^(ShowStartSize|ShowProgram|ShowCores)\.
test-linux32: linux32
	ctest --test-dir $(LINUX32_BUILD) $(CTEST_FLAGS) --no-tests=error -L '$(LINUX32_LABELS)' -E '$(LINUX32_LEFT_OUT)'
	ctest --test-dir $(LINUX32_BUILD) $(CTEST_FLAGS) --no-tests=error -L '^demo$$' -R '$(LINUX32_DEMO_TESTS)'

test: test-fast test-asan test-tsan test-linux32 test-windows

# The Windows programs, cross-built with mingw-w64 into $(WINDOWS_BUILD)/bin
# beside the stand-in media: quenvari-win64.exe, quenvari-win64-b.exe (one
# fullscreen pass) and quenvari-win32.exe, each checked to need nothing but
# the system's DLLs.
.PHONY: windows test-windows
WINDOWS_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARTOK_WINDOWS_BIN_DIR=$(abspath $(WINDOWS_BUILD))/bin
windows: deps
	cmake -S . -B $(WINDOWS_BUILD)/win64 $(call generator,$(WINDOWS_BUILD)/win64) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(WINDOWS_FLAGS)
	cmake --build $(WINDOWS_BUILD)/win64 -j$(JOBS) --target quenvari quenvari-win64-b host_make_media
	cmake -S . -B $(WINDOWS_BUILD)/win32 $(call generator,$(WINDOWS_BUILD)/win32) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake $(WINDOWS_FLAGS) \
	  -DVARTOK_TESTS=OFF
	cmake --build $(WINDOWS_BUILD)/win32 -j$(JOBS) --target quenvari
	bash tools/check-windows-programs.sh $(WINDOWS_BUILD)/bin
	@if [ ! -f $(WINDOWS_BUILD)/bin/data/.complete ] || \
	    [ $(WINDOWS_BUILD)/win64/host/make_media -nt $(WINDOWS_BUILD)/bin/data/.complete ]; then \
	  $(WINDOWS_BUILD)/win64/host/make_media $(WINDOWS_BUILD)/bin/data >/dev/null; fi

# The Windows layer's tests and the programs end to end, under Wine on a
# virtual display (the 32-bit program cannot run here: it is only checked).
test-windows: windows
	cmake --build $(WINDOWS_BUILD)/win64 -j$(JOBS)
	bash tools/windows-tests.sh $(WINDOWS_BUILD)/win64 $(CTEST_FLAGS)

# The model readers' fuzz programs, built with clang, libFuzzer and the
# sanitizers, each run for FUZZ_SECONDS from its seeds and dictionary. Not
# part of `make test`; needs clang and libclang-rt-14-dev.
FUZZERS ?= glm obj 3ds
fuzz:
	@bash tools/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) $(call generator,$(FUZZ_BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DVARTOK_SANITIZE=ON -DVARTOK_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
	cmake --build $(FUZZ_BUILD) -j$(JOBS) $(foreach f,$(FUZZERS),--target fuzz_model_$(f))
	@for f in $(FUZZERS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$f; \
	  seeds=; [ -d tests/fuzz/seeds/$$f ] && seeds=tests/fuzz/seeds/$$f; \
	  echo "fuzzing the $$f reader for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/tests/fuzz/fuzz_model_$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -dict=tests/fuzz/model_$$f.dict -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus/$$f $$seeds || exit 1; \
	done

media: build-show
	@if [ ! -x $(BUILD)/bin/make_media ]; then echo "the media tool is not built yet"; \
	elif [ ! -f $(BUILD)/bin/data/.complete ] || [ $(BUILD)/bin/make_media -nt $(BUILD)/bin/data/.complete ]; then \
	  echo "== writing the stand-in media into $(BUILD)/bin/data"; \
	  $(BUILD)/bin/make_media $(BUILD)/bin/data; fi

run: media
	@if [ -x $(BUILD)/bin/quenvari ]; then echo "== starting the show (Esc quits)"; cd $(BUILD)/bin && ./quenvari; \
	else echo "the show is not built yet"; fi

# A contact sheet of the show: the loading screen and a frame from the middle
# of every built scene, rendered with the stand-in media on the test platform,
# and a line per scene with the mean brightness of its frames. SHEET_FRAMES
# adds full-size frames (scene:seconds, for example SHEET_FRAMES="17:7.5").
SHEET_FRAMES ?=
sheet: deps-run
	@$(MAKE) --no-print-directory configure
	$(call say,building the contact sheet program and the media tool)
	cmake --build $(BUILD) -j$(JOBS) --target show_sheet --target make_media
	$(call say,playing every scene on the test platform (about a minute) into $(BUILD)/show_sheet.png)
	$(BUILD)/bin/show_sheet $(BUILD)/show_sheet.png $(SHEET_FRAMES)

# The benchmarks, with OSMesa (llvmpipe) installed for the raster comparison.
# Every benchmark runs; the target fails when the show, the raster or the
# composition bench finds images that differ across core counts (their exit
# status).
IDENTITY_BENCHES ?= bench_show bench_raster_frame bench_compose
bench:
	@bash tools/install-deps.sh bench
	@$(MAKE) --no-print-directory build
	@failed=; for b in $(BUILD)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; "$$b"; rc=$$?; name=$$(basename "$$b"); \
	  case " $(IDENTITY_BENCHES) " in *" $$name "*) [ $$rc -eq 0 ] || failed="$$failed $$name";; esac; \
	done; \
	if [ -n "$$failed" ]; then echo "bench: images differ across core counts (or a run failed):$$failed"; exit 1; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(LINUX32_BUILD) $(WINDOWS_BUILD)
