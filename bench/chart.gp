# Time per shape against crowd size, one line per implementation, both axes logarithmic.
# Called by bench/run.sh with data= (the table report.py writes) and out= (the PNG).
set terminal pngcairo size 1000,650 font "DejaVu Sans,11"
set output out
set title "Whole frame per shape (pose update, broad and narrow phase), the demo's crowd at four sizes"
set xlabel "shapes in the crowd (world scaled to keep the demo's density)"
set ylabel "time per shape and frame (ns)"
set logscale xy
set xtics ("301" 301, "3,010" 3010, "30,100" 30100, "301,000" 301000)
set key top left box opaque
set grid xtics ytics mytics
set datafile missing "?"
plot data using 1:2 with linespoints lw 3 pt 7 title "polyglow", \
     ''   using 1:3 with linespoints lw 2 pt 7 dt 4 title "polyglow on four threads", \
     ''   using 1:4 with linespoints lw 2 pt 4 dt 2 title "integer grid over polyglow's shapes + Collide", \
     ''   using 1:5 with linespoints lw 2 pt 6 dt 2 title "flat arrays in cell order (floor)", \
     ''   using 1:6 with linespoints lw 2 pt 9 title "Chipmunk spatial hash (runtime checks on)", \
     ''   using 1:7 with linespoints lw 2 pt 8 dt 3 title "Chipmunk's hash + Collide", \
     ''   using 1:8 with linespoints lw 2 pt 5 title "Box2D dynamic tree", \
     ''   using 1:9 with linespoints lw 2 pt 4 dt 3 title "Box2D's tree + Collide", \
     ''   using 1:10 with linespoints lw 2 pt 13 title "every pair (Collide)"
