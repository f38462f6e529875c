[Default]
ScreenShape=9
TotalInkLimit=450
BlackGeneration=-3
RedCurve1=zz
[Active]
ScreenKFreq=-1
