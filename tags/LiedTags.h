#pragma once
// The tag library: ID3v1 and ID3v2 tags, MPEG audio analysis, and the shared tables.
// The unit is split by topic; this header brings all of it in.
#include "tags/LiedTags_Common.h"
#include "tags/LiedTags_Mpeg.h"
#include "tags/LiedTags_ID3v2.h"
#include "tags/LiedTags_Tables.h"
#include "tags/LiedTags_ID3v1.h"
