$ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'
$iso = [string]$env:VELDRIN_ISO
$number = [int]$env:VELDRIN_DISK_NUMBER
$expectedSize = [uint64]$env:VELDRIN_DISK_SIZE
$expectedModel = [string]$env:VELDRIN_DISK_MODEL
$attached = $false

function Get-TargetCim {
  Get-CimInstance Win32_DiskDrive | Where-Object { $_.Index -eq $number } | Select-Object -First 1
}

function Test-TargetIdentity($disk, $cim) {
  if (-not $cim) { return $false }
  if ($cim.InterfaceType -ne 'USB') { return $false }
  if ($cim.Model -ne $expectedModel) { return $false }
  if ([uint64]$disk.Size -ne $expectedSize) { return $false }
  if ($disk.IsBoot) { return $false }
  if ($disk.IsSystem) { return $false }
  return $true
}

try {
  # Nothing below changes the disk until the identity has been checked a second time.
  $disk = Get-Disk -Number $number
  $cim = Get-TargetCim
  if (-not (Test-TargetIdentity $disk $cim)) { throw '目标设备已改变，或者是系统磁盘。' }

  $root = [IO.Path]::GetPathRoot((Resolve-Path -LiteralPath $iso).Path)
  if ($root -notmatch '^[A-Za-z]:\\$') { throw '镜像必须位于本地盘符上。' }

  $sourceDisk = Get-Partition -DriveLetter $root[0] -ErrorAction Stop | Get-Disk
  if ($sourceDisk.Number -eq $number) { throw '镜像文件位于目标磁盘上。' }

  # An image the user mounted stays mounted: $attached is still false here.
  $image = Get-DiskImage -ImagePath $iso
  if ($image.Attached) { throw '镜像已挂载，请先卸载后重试。' }

  $image = Mount-DiskImage -ImagePath $iso -PassThru
  $attached = $true

  $volume = $image | Get-Volume | Where-Object DriveLetter | Select-Object -First 1
  if (-not $volume) { throw '无法读取挂载后的 ISO。' }
  $source = "$($volume.DriveLetter):\"

  $hasBoot = Test-Path -LiteralPath (Join-Path $source 'sources\boot.wim')
  $hasInstall = (Test-Path -LiteralPath (Join-Path $source 'sources\install.wim')) -or
                (Test-Path -LiteralPath (Join-Path $source 'sources\install.esd'))
  $hasEfi = (Test-Path -LiteralPath (Join-Path $source 'efi\boot\bootx64.efi')) -or
            (Test-Path -LiteralPath (Join-Path $source 'efi\boot\bootaa64.efi'))
  if (-not ($hasBoot -and $hasInstall -and $hasEfi)) { throw '镜像缺少 Windows 安装文件或 UEFI 启动文件。' }

  $files = @(Get-ChildItem -LiteralPath $source -Recurse -File -Force)
  $large = @($files | Where-Object { $_.Length -ge 4294967296 })

  # FAT32 holds no file of 4 GiB; only install.wim can be split.
  $installWim = Join-Path $source 'sources\install.wim'
  foreach ($file in $large) {
    if ($file.FullName -ine $installWim) { throw ('FAT32 不支持此大文件：' + $file.FullName) }
  }

  $total = ($files | Measure-Object -Property Length -Sum).Sum
  $partitionSize = [Math]::Min([uint64]32GB, [uint64]$disk.Size - [uint64]8MB)
  if (($total + 512MB) -gt $partitionSize) { throw '镜像内容超过可用 FAT32 分区空间。' }

  if ($large.Count -gt 0 -and -not (Get-Command dism.exe -ErrorAction SilentlyContinue)) {
    throw '找不到 DISM。'
  }

  $disk = Get-Disk -Number $number
  $cim = Get-TargetCim
  if (-not (Test-TargetIdentity $disk $cim)) { throw '目标设备状态已改变。' }

  Clear-Disk -Number $number -RemoveData -RemoveOEM -Confirm:$false
  Initialize-Disk -Number $number -PartitionStyle GPT
  $part = New-Partition -DiskNumber $number -Size $partitionSize -AssignDriveLetter
  $part | Format-Volume -FileSystem FAT32 -NewFileSystemLabel 'WINSETUP' -Confirm:$false | Out-Null
  $dest = "$($part.DriveLetter):\"

  foreach ($file in $files) {
    if ($large.Count -gt 0 -and $file.FullName -ieq $installWim) { continue }
    $target = Join-Path $dest $file.FullName.Substring($source.Length)
    $folder = Join-Path $dest $file.DirectoryName.Substring($source.Length)
    New-Item -ItemType Directory -Force -Path $folder | Out-Null
    Copy-Item -LiteralPath $file.FullName -Destination $target -Force
  }

  if ($large.Count -gt 0) {
    & dism.exe /Split-Image "/ImageFile:$installWim" "/SWMFile:$(Join-Path $dest 'sources\install.swm')" /FileSize:3800
    if ($LASTEXITCODE -ne 0) { throw ('DISM 拆分失败：' + $LASTEXITCODE) }
  }

  if (-not (Test-Path -LiteralPath (Join-Path $dest 'sources\boot.wim')) -or
      -not (Test-Path -LiteralPath (Join-Path $dest 'efi\boot'))) {
    throw '写入后的安装文件不完整。'
  }
} finally {
  if ($attached) { Dismount-DiskImage -ImagePath $iso -ErrorAction Continue | Out-Null }
}
