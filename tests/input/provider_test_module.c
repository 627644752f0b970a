/* A provider module for the tests. What it hands out is chosen per test by the environment
   variable CALVOR_TEST_PROVIDER, a list of words:
     pcm       a mono 16-bit 22050 Hz WAVE image of 5 samples (1, -2, 3, -4, 5)
     stereo    a stereo 16-bit 48000 Hz WAVE image of 3 frames
     negsize   a WAVE image whose data size reads as a negative int32
     hugesize  a WAVE image claiming 0x7ffff000 data bytes (it holds none)
     table     a frequency image of 3 pairs, freq_avg 220.5
     badmagic  the same with the magic "FREQ0002"
     count0    the same with a count of 0
   Every call is appended to the file named by CALVOR_TEST_PROVIDER_LOG, one line each. Built with
   PROVIDER_TABLE_ONLY it exports getfrqdata and freefrq alone. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "input/provider_abi.h"

static void* handed_out_frq;

static int has_word(const char* word) {
  const char* mode = getenv("CALVOR_TEST_PROVIDER");
  size_t n = strlen(word);
  const char* p = mode;
  if (!mode) return 0;
  while ((p = strstr(p, word)) != NULL) {
    int starts = p == mode || p[-1] == ',';
    int ends = p[n] == '\0' || p[n] == ',';
    if (starts && ends) return 1;
    p += n;
  }
  return 0;
}

static void log_line(const char* what, const char* arg, int flags, int has_flags) {
  const char* path = getenv("CALVOR_TEST_PROVIDER_LOG");
  FILE* f;
  if (!path) return;
  f = fopen(path, "a");
  if (!f) return;
  if (has_flags) {
    fprintf(f, "%s %s %d\n", what, arg, flags);
  } else if (arg) {
    fprintf(f, "%s %s\n", what, arg);
  } else {
    fprintf(f, "%s\n", what);
  }
  fclose(f);
}

static void put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xffff);
  put16(p + 2, v >> 16);
}

static void* frequency_image(const char* magic, int32_t count) {
  static const double freq[3] = {0.0, 220.0, 230.0};
  static const double amp[3] = {1.5, 2.5, 3.5};
  const double avg = 220.5;
  uint8_t* b = calloc(1, 40 + 16 * 3);
  int i;
  if (!b) return NULL;
  memcpy(b, magic, 8);
  put32(b + 8, 256);
  memcpy(b + 12, &avg, 8);
  put32(b + 36, (uint32_t)count);
  for (i = 0; i < 3; ++i) {
    memcpy(b + 40 + 16 * i, &freq[i], 8);
    memcpy(b + 48 + 16 * i, &amp[i], 8);
  }
  return b;
}

#ifndef PROVIDER_TABLE_ONLY
static void* handed_out_pcm;

static void* wave_image(int channels, uint32_t rate, const int16_t* s, int count, uint32_t data) {
  uint8_t* b = calloc(1, 44 + (size_t)count * 2);
  uint32_t block = (uint32_t)channels * 2;
  int i;
  if (!b) return NULL;
  memcpy(b, "RIFF", 4);
  put32(b + 4, 36 + data);
  memcpy(b + 8, "WAVEfmt ", 8);
  put32(b + 16, 16);
  put16(b + 20, 1);
  put16(b + 22, (uint32_t)channels);
  put32(b + 24, rate);
  put32(b + 28, rate * block);
  put16(b + 32, block);
  put16(b + 34, 16);
  memcpy(b + 36, "data", 4);
  put32(b + 40, data);
  for (i = 0; i < count; ++i) put16(b + 44 + 2 * i, (uint16_t)s[i]);
  return b;
}

int CALVOR_MODULE_CALL load(const char* module_dir) {
  char cwd[4096];
  log_line("load", module_dir, 0, 0);
  log_line("cwd", getcwd(cwd, sizeof cwd) ? cwd : "?", 0, 0);
  return 1;
}

int CALVOR_MODULE_CALL unload(void) {
  log_line("unload", NULL, 0, 0);
  return 1;
}

void* CALVOR_MODULE_CALL getpcmdata(const char* name, int flags) {
  static const int16_t mono[5] = {1, -2, 3, -4, 5};
  static const int16_t stereo[6] = {100, -100, 200, -200, 300, -300};
  log_line("getpcmdata", name, flags, 1);
  handed_out_pcm = NULL;
  if (has_word("pcm")) handed_out_pcm = wave_image(1, 22050, mono, 5, 10);
  if (has_word("stereo")) handed_out_pcm = wave_image(2, 48000, stereo, 6, 12);
  if (has_word("negsize")) handed_out_pcm = wave_image(1, 22050, mono, 5, 0xffffffffu);
  if (has_word("hugesize")) handed_out_pcm = wave_image(1, 22050, mono, 0, 0x7ffff000u);
  return handed_out_pcm;
}

void CALVOR_MODULE_CALL freepcm(void* image) {
  log_line("freepcm", image == handed_out_pcm ? "same" : "other", 0, 0);
  free(image);
}

/* Looked up by the loader but never called: reaching one is a fault. */
void CALVOR_MODULE_CALL exists(void) { abort(); }
void CALVOR_MODULE_CALL getfrqname(void) { abort(); }
void CALVOR_MODULE_CALL freename(void) { abort(); }
void CALVOR_MODULE_CALL setup(void) { abort(); }
#endif

void* CALVOR_MODULE_CALL getfrqdata(const char* name, int flags) {
  log_line("getfrqdata", name, flags, 1);
  handed_out_frq = NULL;
  if (has_word("table")) handed_out_frq = frequency_image("FREQ0003", 3);
  if (has_word("badmagic")) handed_out_frq = frequency_image("FREQ0002", 3);
  if (has_word("count0")) handed_out_frq = frequency_image("FREQ0003", 0);
  return handed_out_frq;
}

void CALVOR_MODULE_CALL freefrq(void* image) {
  log_line("freefrq", image == handed_out_frq ? "same" : "other", 0, 0);
  free(image);
}
