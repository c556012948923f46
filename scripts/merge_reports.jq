# Merges the --report files of the shards of one marking run (quillbox
# --shard K/N --report FILE for K = 1..N, over the same listing) into the
# report of the whole run:
#
#   jq -s -f scripts/merge_reports.jq shard-*.json > report.json
#
# Entries, counts and findings come out as the whole run gives them. Of
# the label statistics, objects, pictures, min and max are exact; a median
# cannot be merged and is null. "arguments" are the first shard's.

(map(.entries) | add | sort_by(.position)) as $entries
| (reduce ($entries[] | select(.outcome != "skipped")) as $e
    ({}; .[$e.name] = $e.position)) as $position
| def orphan: .kind == "annotation-without-picture";
  def merged_spread($a; $b):
    {min: ([$a.min, $b.min] | min), median: null,
     max: ([$a.max, $b.max] | max)};
  def merged_label($a; $b):
    if $a == null then
      $b | .width.median = null | .height.median = null | .area.median = null
    else
      {objects: ($a.objects + $b.objects),
       pictures: ($a.pictures + $b.pictures),
       width: merged_spread($a.width; $b.width),
       height: merged_spread($a.height; $b.height),
       area: merged_spread($a.area; $b.area)}
    end;
{
  quillbox: .[0].quillbox,
  mode: .[0].mode,
  dataset: .[0].dataset,
  arguments: .[0].arguments,
  entries: $entries,
  # Each shard finds every annotation without picture of the listing.
  findings: ((map(.findings[] | select(orphan | not))
              | sort_by($position[.picture]))
             + (.[0].findings | map(select(orphan)))),
  pictures: (map(.pictures) | add),
  objects: (map(.objects) | add),
  outcomes: (reduce (.[].outcomes | to_entries[]) as $o
               ({}; .[$o.key] += $o.value)),
  labels: (reduce (.[].labels | to_entries[]) as $l
             ({}; .[$l.key] = merged_label(.[$l.key]; $l.value)))
}
