// After a tempo change in a working copy: clips whose visible start (start plus start offset)
// now lies before time zero are cropped there.
#pragma once

class CDuperSwapper;
class CSeq;

// `seq` is the sequence the tempo changed in; with a snapshot the project's streams are read and
// their working copies cropped, without one the streams of `seq` are cropped in place.
void CropClipsBeforeZero(CSeq* seq, CDuperSwapper* snapshot);
