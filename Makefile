# Top-level entry points. `make run` installs, builds, writes the stand-in
# media and plays the show; `make test` installs, builds and runs every test,
# once normally and once under AddressSanitizer + UndefinedBehaviorSanitizer.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
CTEST_FLAGS ?= --output-on-failure -j$(JOBS) --timeout 600

.PHONY: all deps build build-asan build-tsan test test-fast test-asan test-tsan media run bench clean

all: build

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVARTOK_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)

build-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARTOK_TSAN=ON
	cmake --build $(TSAN_BUILD) -j$(JOBS)

test-fast: build
	ctest --test-dir $(BUILD) $(CTEST_FLAGS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) $(CTEST_FLAGS)

test: test-fast test-asan

media: build
	@if [ ! -x $(BUILD)/bin/make_media ]; then echo "the media tool is not built yet"; \
	elif [ ! -f $(BUILD)/bin/data/.complete ] || [ $(BUILD)/bin/make_media -nt $(BUILD)/bin/data/.complete ]; then \
	  $(BUILD)/bin/make_media $(BUILD)/bin/data; fi

run: media
	@if [ -x $(BUILD)/bin/quenvari ]; then cd $(BUILD)/bin && ./quenvari; \
	else echo "the show is not built yet"; fi

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
